#include "platform/data/paradox/PathWatch.h"

#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace platform::data::paradox {

namespace {

// File systems whose changes all go through this kernel: inotify sees them.
bool IsLocal(int fd) {
  struct statfs fs {};
  if (fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

PathWatch::PathWatch(const std::string& dir, const std::string& path, int fd) {
  if (!IsLocal(fd)) return;
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) return;
  const bool watched =
      inotify_add_watch(inotify_, dir.empty() ? "." : dir.c_str(),
                        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                            IN_MOVE_SELF | IN_DONT_FOLLOW | IN_ONLYDIR) >= 0 &&
      inotify_add_watch(inotify_, path.c_str(), IN_DELETE_SELF | IN_MOVE_SELF | IN_DONT_FOLLOW) >= 0;
  if (!watched) {
    ::close(inotify_);
    inotify_ = -1;
  }
}

PathWatch::~PathWatch() {
  if (inotify_ >= 0) ::close(inotify_);
}

bool PathWatch::MayHaveMoved() {
  const auto now = std::chrono::steady_clock::now();
  if (now - looked_ < std::chrono::milliseconds(1)) return false;
  looked_ = now;
  if (inotify_ < 0) return true;
  alignas(inotify_event) char events[4096];
  bool any = false;
  for (;;) {
    const ssize_t got = read(inotify_, events, sizeof events);
    if (got > 0) {
      any = true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN: nothing (more) came. Anything else: no longer to be trusted.
    if (got < 0 && errno != EAGAIN) {
      ::close(inotify_);
      inotify_ = -1;
      return true;
    }
    if (any) {
      // Something changed in the directory: from now on the path is asked
      // at every write.
      ::close(inotify_);
      inotify_ = -1;
    }
    return any;
  }
}

}  // namespace platform::data::paradox
