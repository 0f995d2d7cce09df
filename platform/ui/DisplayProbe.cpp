/*
 * Tests whether a display server can be reached by making a real connection and dropping it at
 * once. QT_QPA_PLATFORM picks which of X and Wayland is tried; when it is unset or empty both are,
 * X first, and one success is enough.
 */
#include "platform/ui/DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::ui {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool XDisplayOpens() {
  if (Env("DISPLAY").empty()) return false;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opens = xcb_connection_has_error(connection) == 0;
  // xcb_connect returns an object even when it fails, so it is disconnected in either case to free
  // it.
  xcb_disconnect(connection);
  return opens;
}

// The compositor's socket: WAYLAND_DISPLAY as a path, or a name in XDG_RUNTIME_DIR.
bool WaylandAnswers() {
  std::string socketPath = Env("WAYLAND_DISPLAY");
  if (socketPath.empty()) return false;
  if (socketPath[0] != '/') {
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    socketPath = runtime + "/" + socketPath;
  }
  sockaddr_un address{};
  // The path needs room for its ending NUL, which the copy below includes: with Linux's 108-byte
  // field, 107 characters fit and 108 are refused.
  if (socketPath.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answers;
}

}  // namespace

bool DisplayAvailable() {
  const std::string platform = Env("QT_QPA_PLATFORM");
  const bool x = platform.empty() || platform.find("xcb") != std::string::npos;
  const bool wayland = platform.empty() || platform.find("wayland") != std::string::npos;
  if (!x && !wayland) return true;  // a platform of Qt's own, with no server to reach
  return (x && XDisplayOpens()) || (wayland && WaylandAnswers());
}

}  // namespace platform::ui
