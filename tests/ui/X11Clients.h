#pragma once
// The windows an X server shows, found by their title (WM_NAME) anywhere in
// its window tree, framed by a window manager or not; asked of the server
// itself, not of Qt.

#include <cstdint>
#include <string>
#include <vector>

// The windows of DISPLAY titled `title`; none when the server can't be reached.
std::vector<uint32_t> X11WindowsTitled(const std::string& title);

// Asks each window titled `title` to close, as a window manager's close
// button does (WM_DELETE_WINDOW). Returns how many were asked.
int CloseX11Windows(const std::string& title);

// Whether a window manager says it runs (_NET_SUPPORTING_WM_CHECK on the root).
bool X11WindowManagerRuns();
