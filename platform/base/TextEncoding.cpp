/*
 * Converts text between character sets, handling Windows-1252 with a table and passing other pairs
 * to iconv. ConvertEncoding chooses the route and uses UTF-8 as the middle form when Windows-1252
 * meets a third character set. The helpers throw on text they can't convert; ToUtf8 catches that
 * and retries one byte at a time.
 */
#include "platform/base/TextEncoding.h"

#include <iconv.h>

#include <cstdio>

#include "platform/base/Exception.h"

namespace platform {

namespace {

// Windows-1252 0x80-0x9F; the five unassigned bytes map to U+0081 etc.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Names are compared exactly, in upper case; another spelling goes to iconv.
bool IsCp1252(const std::string& name) { return name == "CP1252" || name == "WINDOWS-1252"; }
bool IsUtf8(const std::string& name) { return name == "UTF-8" || name == "UTF8"; }

// Three bytes are enough because the callers' characters come from Cp1252Char, a char16_t. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    AppendUtf8(out, Cp1252Char(byte));
  }
  return out;
}

// One code point of UTF-8 at text[i], moving i past it; nothing when malformed.
bool NextCodePoint(const std::string& text, size_t& i, char32_t& c) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = at(i);
  // The leading bits give the length: 110 is two bytes, 1110 three, 11110 four. A continuation
  // byte in first place gives 0 and is refused.
  size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (length == 0 || i + length > text.size()) return false;
  c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return false;
    c = (c << 6) | (at(i + k) & 0x3F);
  }
  // The smallest code point that needs each length, indexed by length. C0 AF decodes to 0x2F,
  // below 0x80, so it is refused.
  static constexpr char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[length]) return false;  // an overlong form
  i += length;
  return true;
}

std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    if (!NextCodePoint(text, i, c)) throw Exception("Text can't be converted from UTF-8 to CP1252");
    // These characters have the same number in both sets. The rest must be found in the table:
    // U+20AC is entry 0 and gives byte 0x80, while U+0080 has no entry and is refused.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    int byte = -1;
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == c) byte = 0x80 + k;
    if (byte < 0) throw Exception("Text can't be converted from UTF-8 to CP1252");
    out += static_cast<char>(byte);
  }
  return out;
}

std::string Iconv(const std::string& text, const std::string& from, const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw Exception("Unknown character set conversion: " + from + " to " + to);
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  // Closed before the result is tested, so the throw below does not leak the descriptor.
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) {
    throw Exception("Text can't be converted from " + from + " to " + to);
  }
  // iconv lowers outLeft by what it writes; the difference is the length of the result.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

char16_t Cp1252Char(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : char16_t{byte};
}

std::string ConvertEncoding(const std::string& text, const std::string& from, const std::string& to) {
  // Equal names return the text unchecked, even when it is malformed in that character set.
  if (from == to) return text;
  if (IsCp1252(from)) return IsUtf8(to) ? Cp1252ToUtf8(text) : Iconv(Cp1252ToUtf8(text), "UTF-8", to);
  if (IsCp1252(to)) return Utf8ToCp1252(IsUtf8(from) ? text : Iconv(text, from, "UTF-8"));
  return Iconv(text, from, to);
}

std::string ToUtf8(const std::string& text, const std::string& from) {
  try {
    return ConvertEncoding(text, from, "UTF-8");
  } catch (const Exception&) {
  }
  // Byte by byte: what converts is shown as it is, the rest escaped.
  std::string out;
  // Each byte is converted alone, so in a multi-byte character set even a valid character of
  // several bytes comes out escaped here.
  for (const char c : text) {
    try {
      out += ConvertEncoding(std::string(1, c), from, "UTF-8");
    } catch (const Exception&) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
      out += escaped;
    }
  }
  return out;
}

}  // namespace platform
