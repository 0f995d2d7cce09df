#pragma once
// The program's table text is single-byte Windows-1252, the system's text
// (paths, settings, messages) UTF-8; Qt's is UTF-16.

#include <QString>
#include <string_view>

namespace platform::ui {

// Every byte maps to one character. 0x80-0x9F are the Windows-1252 letters and
// signs; the five bytes it leaves unassigned map to the control character of
// the same number, as Windows' own conversion does.
QString FromAnsi(std::string_view text);

// Text the system gave: error messages, which carry paths and settings as the
// system gives them and table text already converted from the table's code
// page. UTF-8 where it is valid UTF-8; any other byte is taken as Windows-1252.
QString FromSystemText(std::string_view text);

}  // namespace platform::ui
