#pragma once
// Whether the window system can be reached, asked before Qt starts: Qt ends a
// program it cannot connect with an abort, which leaves the user a core-dump
// status and no hint of what to do; and an X server that is stopped (frozen)
// accepts the connection and never answers, so Qt would wait for good.

#include <chrono>
#include <functional>
#include <string>

namespace platform::ui {

// How long the display server has to answer a connection, here and when Qt
// starts (TApplication::Initialize).
inline constexpr std::chrono::seconds kDisplayAnswerBound{10};

enum class DisplayState {
  Answers,   // Qt's platform needs no server (offscreen, minimal, vnc...), the X
             // server of DISPLAY answered, or a Wayland compositor accepted a
             // connection on WAYLAND_DISPLAY
  Missing,   // no display named, or none accepts a connection
  Silent,    // the X server accepted the connection but did not answer in time
};

DisplayState ProbeDisplay();

// The display asked for, for a message: "DISPLAY=:0", or "DISPLAY não definido".
std::string DisplayNamed();

// Runs `start` and waits for it at most kDisplayAnswerBound; past that, writes
// `silentMessage` to stderr and ends the process with status 1 (nothing else
// is safe while Qt is stuck halfway through its connection).
void WithinDisplayAnswerBound(const std::function<void()>& start, const std::string& silentMessage);

}  // namespace platform::ui
