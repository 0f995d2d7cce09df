#pragma once
// Conversion between the tables' single-byte code pages and UTF-8, through iconv.

#include <string>

namespace platform {

// Throws platform::Exception when the text can't be converted exactly.
std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to);

}  // namespace platform
