#pragma once
// Conversion between the tables' single-byte code pages and UTF-8.
// Windows-1252 leaves five bytes without a character (0x81, 0x8D, 0x8F, 0x90,
// 0x9D); they convert to and from the control characters of the same number,
// as Windows' own conversion does, so every byte of a table round-trips.
// Other code pages go through iconv.

#include <string>

namespace platform {

// The character of one Windows-1252 byte.
char16_t Cp1252Char(unsigned char byte);

// Throws platform::Exception when the text can't be converted exactly.
std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to);

// The text in UTF-8, for showing it; a byte that can't be converted is shown
// as "\xNN". Never throws.
std::string ToUtf8(const std::string& text, const std::string& from);

}  // namespace platform
