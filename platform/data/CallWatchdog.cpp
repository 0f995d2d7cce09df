/*
 * Runs a thread that sleeps until the armed deadline and shuts the sockets down if it passes.
 * Guards change armed_ and deadline_ under mutex_, and Watch tests both again after each wake-up.
 * fired_ is not reset once set, so every later guard on the same watchdog reports it too.
 */
#include "platform/data/CallWatchdog.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace platform::data {

std::vector<SocketHandle> OpenSockets() {
  std::vector<SocketHandle> sockets;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc/self/fd"), closedir);
  if (!dir) return sockets;
  // The directory's own descriptor is listed as well, but it closes on return.
  const int own = dirfd(dir.get());
  while (const dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) == 0 && S_ISSOCK(st.st_mode))
      sockets.push_back({static_cast<int>(fd), st.st_ino});
  }
  return sockets;
}

// Compares inodes, not numbers: a number closed and reused since `before` still counts as new.
std::vector<SocketHandle> NewSockets(const std::vector<SocketHandle>& before,
                                     const std::vector<SocketHandle>& after) {
  std::vector<SocketHandle> added;
  for (const SocketHandle& s : after)
    if (std::none_of(before.begin(), before.end(),
                     [&](const SocketHandle& b) { return b.inode == s.inode; }))
      added.push_back(s);
  return added;
}

CallWatchdog::CallWatchdog(std::vector<SocketHandle> sockets) : sockets_(std::move(sockets)) {
  if (!sockets_.empty()) thread_ = std::thread([this] { Watch(); });
}

CallWatchdog::CallWatchdog(std::function<std::vector<SocketHandle>()> find)
    : find_(std::move(find)) {
  thread_ = std::thread([this] { Watch(); });
}

CallWatchdog::~CallWatchdog() {
  if (!thread_.joinable()) return;
  {
    // Set under the lock, so the thread can't miss it between testing stopping_ and starting to
    // wait.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void CallWatchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!armed_) {
      // With no deadline to sleep for, the next Arm finds its own earlier than this and wakes the
      // thread.
      sleepsUntil_ = std::chrono::steady_clock::time_point::max();
      wake_.wait(lock);
      continue;
    }
    sleepsUntil_ = deadline_;
    if (wake_.wait_until(lock, sleepsUntil_) != std::cv_status::timeout || !armed_) continue;
    // The deadline may have moved later without a notification. If the thread slept until second
    // 12 and a new call runs to second 20, it wakes at 12 and sleeps again.
    if (std::chrono::steady_clock::now() < deadline_) continue;
    // mutex_ stays held here, so a call that returns meanwhile waits in Disarm until the sockets
    // are shut down.
    if (find_) sockets_ = find_();
    for (const SocketHandle& s : sockets_) {
      struct stat st {};
      if (fstat(s.fd, &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == s.inode)
        shutdown(s.fd, SHUT_RDWR);
    }
    fired_ = true;
    armed_ = false;
  }
}

void CallWatchdog::Guard::Arm(std::chrono::seconds limit) {
  bool wake = false;
  {
    std::lock_guard lock(dog_->mutex_);
    // The outer guard's state is saved because the new deadline replaces it, even when the new one
    // is later.
    outerArmed_ = dog_->armed_;
    outerDeadline_ = dog_->deadline_;
    dog_->armed_ = true;
    dog_->deadline_ = std::chrono::steady_clock::now() + limit;
    wake = dog_->deadline_ < dog_->sleepsUntil_;
  }
  if (wake) dog_->wake_.notify_one();
}

void CallWatchdog::Guard::Disarm() {
  bool wake = false;
  {
    std::lock_guard lock(dog_->mutex_);
    // After firing, the outer guard is not armed again, as the sockets are already shut down.
    dog_->armed_ = outerArmed_ && !dog_->fired_;
    dog_->deadline_ = outerDeadline_;
    wake = dog_->armed_ && dog_->deadline_ < dog_->sleepsUntil_;
  }
  if (wake) dog_->wake_.notify_one();
}

bool CallWatchdog::Guard::Fired() const {
  if (dog_ == nullptr) return false;
  std::lock_guard lock(dog_->mutex_);
  return dog_->fired_;
}

}  // namespace platform::data
