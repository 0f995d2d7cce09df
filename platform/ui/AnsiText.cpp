/*
 * Turns byte text into Qt's UTF-16, either byte by byte through the Windows-1252 table, or by
 * trying UTF-8 first and falling back to that table for a single byte.
 */
#include "platform/ui/AnsiText.h"

#include "platform/base/TextEncoding.h"

namespace platform::ui {

QString FromAnsi(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out.append(QChar(platform::Cp1252Char(byte)));
  }
  return out;
}

QString FromSystemText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. 0 marks a byte that can't
    // start a sequence, such as 0x80.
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
