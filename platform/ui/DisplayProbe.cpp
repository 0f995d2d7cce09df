#include "platform/ui/DisplayProbe.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform::ui {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// xcb_connect returns once the server has answered the connection set-up; a
// stopped server never answers, so the connection is made on a thread of its
// own and waited for in bounded time. A thread still waiting is left to the
// process's end.
DisplayState XDisplayState() {
  if (Env("DISPLAY").empty()) return DisplayState::Missing;
  struct Attempt {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool opens = false;
  };
  auto attempt = std::make_shared<Attempt>();
  std::thread([attempt] {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    const std::lock_guard<std::mutex> lock(attempt->mutex);
    attempt->finished = true;
    attempt->opens = opens;
    attempt->done.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(attempt->mutex);
  if (!attempt->done.wait_for(lock, kDisplayAnswerBound, [&] { return attempt->finished; }))
    return DisplayState::Silent;
  return attempt->opens ? DisplayState::Answers : DisplayState::Missing;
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

DisplayState ProbeDisplay() {
  const std::string platform = Env("QT_QPA_PLATFORM");
  const bool x = platform.empty() || platform.find("xcb") != std::string::npos;
  const bool wayland = platform.empty() || platform.find("wayland") != std::string::npos;
  if (!x && !wayland) return DisplayState::Answers;  // a platform of Qt's own, with no server to reach
  if (wayland && WaylandAnswers()) return DisplayState::Answers;
  return x ? XDisplayState() : DisplayState::Missing;
}

std::string DisplayNamed() {
  const std::string display = Env("DISPLAY");
  return display.empty() ? "DISPLAY não definido" : "DISPLAY=" + display;
}

void WithinDisplayAnswerBound(const std::function<void()>& start, const std::string& silentMessage) {
  struct Watch {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
  } watch;
  std::thread watchdog([&watch, &silentMessage] {
    std::unique_lock<std::mutex> lock(watch.mutex);
    if (watch.done.wait_for(lock, kDisplayAnswerBound, [&] { return watch.finished; })) return;
    const ssize_t written = write(STDERR_FILENO, silentMessage.data(), silentMessage.size());
    (void)written;
    _exit(1);
  });
  start();
  {
    const std::lock_guard<std::mutex> lock(watch.mutex);
    watch.finished = true;
  }
  watch.done.notify_all();
  watchdog.join();
}

}  // namespace platform::ui
