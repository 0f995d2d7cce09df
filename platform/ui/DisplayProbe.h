#pragma once
// Whether the window system can be reached, asked before Qt starts: Qt ends a
// program it cannot connect with an abort, which leaves the user a core-dump
// status and no hint of what to do.

namespace platform::ui {

// True when Qt's platform is one that needs no display server (offscreen,
// minimal, vnc...), when the X display of DISPLAY accepts a connection, or
// when a Wayland compositor answers on WAYLAND_DISPLAY.
bool DisplayAvailable();

}  // namespace platform::ui
