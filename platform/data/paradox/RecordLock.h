#pragma once
// Advisory write locks, taken without waiting: open-file-description locks
// (F_OFD_SETLK) in a lock space past any data a table can hold. A record's
// lock is the 1-byte range kLockBase + the record's file offset; a data
// block's lock covers kLockBase + the block's whole byte range, and so meets
// any record lock inside it. Consecutive blocks may be locked at once over
// their joined range. Every descriptor is its own holder, so two
// cursors conflict even inside one process; a POSIX lock over the whole file
// meets both. The table's bytes are never locked, so programs that don't know
// these locks are not blocked.

#include <sys/types.h>

#include <cstdint>

namespace platform::data::paradox {

inline constexpr off_t kLockBase = off_t{1} << 40;

enum class LockResult { Taken, HeldByOther, Failed };

// Needs a descriptor open for writing. On Failed, `error` holds errno.
LockResult LockRecord(int fd, uint64_t recordOffset, int& error);
void UnlockRecord(int fd, uint64_t recordOffset) noexcept;

// The blocks from the one at `blockOffset`, `length` bytes of them.
LockResult LockBlocks(int fd, uint64_t blockOffset, uint64_t length, int& error);
void UnlockBlocks(int fd, uint64_t blockOffset, uint64_t length) noexcept;

}  // namespace platform::data::paradox
