#include "platform/ini/TIniFile.h"

#include <cerrno>

#include "platform/base/SafeFile.h"
#include "platform/base/TStrings.h"

namespace platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A UTF-8 file (marked by its BOM) is read as the ANSI function reads it:
// converted to Windows-1252, '?' for what that code page lacks.
std::string Utf8ToCp1252(std::string_view in) {
  static const char16_t kHigh[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    char32_t cp = 0;
    size_t len = 0;
    if (b < 0x80) { cp = b; len = 1; }
    else if ((b & 0xE0) == 0xC0) { cp = b & 0x1F; len = 2; }
    else if ((b & 0xF0) == 0xE0) { cp = b & 0x0F; len = 3; }
    else if ((b & 0xF8) == 0xF0) { cp = b & 0x07; len = 4; }
    bool ok = len != 0 && i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(in[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) { out += '?'; ++i; continue; }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) { out += static_cast<char>(cp); continue; }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] != 0 && kHigh[k] == cp) mapped = static_cast<char>(0x80 + k);
    out += mapped;
  }
  return out;
}

// A UTF-16 file (marked by its BOM, either byte order) in UTF-8, for the rule
// above; a lone surrogate or an odd last byte gives U+FFFD, which becomes '?'.
std::string Utf16ToUtf8(std::string_view in, bool bigEndian) {
  auto unit = [&](size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(in[i]), b = static_cast<unsigned char>(in[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  std::string out;
  for (size_t i = 0; i < in.size(); i += 2) {
    char32_t cp = 0xFFFD;
    if (i + 1 < in.size()) {
      cp = unit(i);
      if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < in.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
        i += 2;
      } else if (cp >= 0xD800 && cp < 0xE000) {
        cp = 0xFFFD;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace

// A missing file, one we may not read, or a directory of that name gives the
// defaults. What is there but is no settings file (a FIFO, a device, more than
// kMaxFileBytes) is an error naming the file: reading it would hang or exhaust
// memory, and its defaults would point the run elsewhere.
TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  std::optional<std::string> text;
  try {
    text = ReadSmallFile(fileName_, {.maxBytes = kMaxFileBytes});
  } catch (const EFileRefused& e) {
    if (e.reason() == EFileRefused::Reason::Directory ||
        (e.reason() == EFileRefused::Reason::SystemError && e.error() == EACCES))
      return;
    throw;
  }
  if (!text) return;
  Parse(*text);
  WipeString(*text);
}

TIniFile::~TIniFile() {
  // The passwords file is read with this class: leave no value behind.
  for (Entry& e : entries_) WipeString(e.value);
}

TIniFile TIniFile::FromText(std::string_view text) {
  TIniFile ini;
  ini.Parse(text);
  return ini;
}

// Syntax, as the profile function reads it:
//   - lines end at LF; a CR before it and blanks at both ends are dropped;
//   - "[name]" opens a section; blanks inside the brackets are dropped, and
//     text after "]" is ignored;
//   - lines before the first section belong to no section and are never found;
//   - "key=value": blanks around the key and the value are dropped; a value
//     enclosed in matching double or single quotes loses them;
//   - a line without "=" is no key; a line starting with ";" names a key that
//     can't be asked for, so comments need no rule of their own;
//   - a NUL byte ends the line's text, as it ends the C string handed back;
//   - a repeated section or key: the first one wins.
void TIniFile::Parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string converted = Utf8ToCp1252(text.substr(3));
    Parse(converted);
    WipeString(converted);
    return;
  }
  // Unicode files, as Notepad saves them: read as the UTF-8 one.
  if (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF") {
    Parse(Utf8ToCp1252(Utf16ToUtf8(text.substr(2), text[0] == '\xFE')));
    return;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    line = Trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      const std::string_view name =
          close == std::string_view::npos ? line.substr(1) : line.substr(1, close - 1);
      sections_.emplace_back(Trim(name));
      continue;
    }
    if (sections_.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    entries_.push_back({sections_.size() - 1, std::string(key), std::string(value)});
  }
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 const std::string& defaultValue) const {
  // The first section of that name is the one searched, even when a later
  // repeat of it holds the key.
  for (size_t s = 0; s < sections_.size(); ++s) {
    if (!EqualsIgnoreCase(sections_[s], section)) continue;
    for (const Entry& e : entries_)
      if (e.sectionNumber == s && EqualsIgnoreCase(e.key, key))
        return e.value.substr(0, kMaxValueLength);
    break;
  }
  return defaultValue.substr(0, kMaxValueLength);
}

}  // namespace platform
