#pragma once
// Another process holding a lock on a table file until Release: the engine's
// lock on one record (its lock byte, an OFD lock), or a classic POSIX lock
// over a byte range (length 0: to the end of the file, from 0: the whole file).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/data/paradox/RecordLock.h"

namespace testsupport {

class OtherProcessLock {
 public:
  struct Range {
    off_t start;
    off_t length;
    bool ofd;  // an open-file-description lock, as the engine takes; else a process's POSIX lock
  };
  static Range Record(uint64_t recordOffset) {
    return {platform::data::paradox::kLockBase + static_cast<off_t>(recordOffset), 1, true};
  }
  static Range WholeFile() { return {0, 0, false}; }

  OtherProcessLock(const std::string& path, Range range) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDWR);
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = range.start;
      lock.l_len = range.length;
      const char taken = fd >= 0 && fcntl(fd, range.ofd ? F_OFD_SETLK : F_SETLK, &lock) == 0 ? 'L' : 'x';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      char c;
      while (read(release[0], &c, 1) < 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char taken = 0;
    if (read(ready[0], &taken, 1) != 1) taken = 0;
    close(ready[0]);
    locked_ = taken == 'L';
  }
  OtherProcessLock(const std::string& path, uint64_t recordOffset)
      : OtherProcessLock(path, Record(recordOffset)) {}
  ~OtherProcessLock() { Release(); }
  OtherProcessLock(const OtherProcessLock&) = delete;
  OtherProcessLock& operator=(const OtherProcessLock&) = delete;

  bool Locked() const { return locked_; }
  // Ends the other process, and its lock with it.
  void Release() {
    if (pid_ <= 0) return;
    close(releaseFd_);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool locked_ = false;
};

}  // namespace testsupport
