#pragma once
// An advisory write lock on one record, taken without waiting: an open-file-
// description lock (F_OFD_SETLK) on the 1-byte range kLockBase + the record's
// file offset, past any data a table can hold. Every descriptor is its own
// holder, so two cursors conflict even inside one process. The table's bytes
// are never locked, so programs that don't know these locks are not blocked.

#include <sys/types.h>

#include <cstdint>

namespace platform::data::paradox {

inline constexpr off_t kLockBase = off_t{1} << 40;

enum class LockResult { Taken, HeldByOther, Failed };

// Needs a descriptor open for writing. On Failed, `error` holds errno.
LockResult LockRecord(int fd, uint64_t recordOffset, int& error);
void UnlockRecord(int fd, uint64_t recordOffset) noexcept;

}  // namespace platform::data::paradox
