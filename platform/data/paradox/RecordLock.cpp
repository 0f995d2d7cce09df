/*
 * Turns record and block offsets into byte-range locks shifted up by kLockBase. Locking and
 * unlocking both go through SetLock, which makes one fcntl call that doesn't wait and sorts the
 * outcome into taken, held by another, or failed with errno.
 */
#include "platform/data/paradox/RecordLock.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::data::paradox {

namespace {

LockResult SetLock(int fd, short type, uint64_t offset, uint64_t length, int& error) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = kLockBase + static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  range.l_pid = 0;  // required by OFD locks
  error = 0;
  if (fcntl(fd, F_OFD_SETLK, &range) == 0) return LockResult::Taken;
  // Either value can report a conflicting lock, so both count as held and leave error at 0.
  if (errno == EAGAIN || errno == EACCES) return LockResult::HeldByOther;
  error = errno;
  return LockResult::Failed;
}

}  // namespace

LockResult LockRecord(int fd, uint64_t recordOffset, int& error) {
  return SetLock(fd, F_WRLCK, recordOffset, 1, error);
}

void UnlockRecord(int fd, uint64_t recordOffset) noexcept {
  int ignored = 0;
  SetLock(fd, F_UNLCK, recordOffset, 1, ignored);
}

LockResult LockBlocks(int fd, uint64_t blockOffset, uint64_t length, int& error) {
  return SetLock(fd, F_WRLCK, blockOffset, length, error);
}

// Frees whatever this open file description holds in the range, record locks inside it included.
void UnlockBlocks(int fd, uint64_t blockOffset, uint64_t length) noexcept {
  int ignored = 0;
  SetLock(fd, F_UNLCK, blockOffset, length, ignored);
}

}  // namespace platform::data::paradox
