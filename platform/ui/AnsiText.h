#pragma once
// The program's text is single-byte Windows-1252; Qt's is UTF-16.

#include <QString>
#include <string_view>

namespace platform::ui {

// Every byte maps to one character. 0x80-0x9F are the Windows-1252 letters and
// signs; the five bytes it leaves unassigned map to the control character of
// the same number, as Windows' own conversion does.
QString FromAnsi(std::string_view text);

}  // namespace platform::ui
