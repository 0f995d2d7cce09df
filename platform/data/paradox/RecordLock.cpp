#include "platform/data/paradox/RecordLock.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::data::paradox {

namespace {

struct flock Range(short type, uint64_t recordOffset) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kLockBase + static_cast<off_t>(recordOffset);
  range.l_len = 1;
  range.l_pid = 0;  // required by OFD locks
  return range;
}

}  // namespace

LockResult LockRecord(int fd, uint64_t recordOffset, int& error) {
  struct flock range = Range(F_WRLCK, recordOffset);
  error = 0;
  if (fcntl(fd, F_OFD_SETLK, &range) == 0) return LockResult::Taken;
  if (errno == EAGAIN || errno == EACCES) return LockResult::HeldByOther;
  error = errno;
  return LockResult::Failed;
}

void UnlockRecord(int fd, uint64_t recordOffset) noexcept {
  struct flock range = Range(F_UNLCK, recordOffset);
  fcntl(fd, F_OFD_SETLK, &range);
}

}  // namespace platform::data::paradox
