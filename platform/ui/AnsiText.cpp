#include "platform/ui/AnsiText.h"

namespace platform::ui {

namespace {

// Windows-1252 0x80-0x9F.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

}  // namespace

QString FromAnsi(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.append(QChar(byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char16_t{byte}));
  }
  return out;
}

QString FromSystemText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (length > 1 && i + length <= text.size()) {
      const QString decoded = QString::fromUtf8(text.data() + i, static_cast<qsizetype>(length));
      // fromUtf8 gives U+FFFD for a malformed sequence; a real one is 1 or 2 units.
      if (!decoded.contains(QChar::ReplacementCharacter)) {
        out.append(decoded);
        i += length;
        continue;
      }
    }
    out.append(FromAnsi(text.substr(i, 1)));
    ++i;
  }
  return out;
}

}  // namespace platform::ui
