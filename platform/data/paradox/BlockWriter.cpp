#include "platform/data/paradox/BlockWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/data/paradox/Error.h"
#include "platform/data/paradox/RecordLock.h"
#include "platform/data/paradox/SameBytes.h"

namespace platform::data::paradox {

namespace {

struct Block {
  uint32_t number = 0;
  uint64_t offset = 0;
  bool locked = false;  // the block on its own, its run's lock having failed
  bool covered = false;  // by a lock of ours over all of it: its run's or its own
  int readError = 0;
  bool cutShort = false;
  size_t liveEnd = 0;  // where the block's live records end, from its start
  uint8_t* image = nullptr;  // the block as read, header.blockSize bytes
};

// How each held row's own lock stands when its block fell back to records.
enum RowLock : uint8_t { kByBlock, kTaken, kHeldByOther, kLockFailed };

// Reads up to `n` bytes; returns 0 or errno, with `got` the bytes read.
int ReadAll(int fd, uint8_t* out, size_t n, uint64_t offset, size_t& got) {
  got = 0;
  while (got < n) {
    const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;  // the file ends here
    got += static_cast<size_t>(r);
  }
  return 0;
}

// Writes all of [data, data + size); returns 0 or errno, with `done` the
// bytes that did reach the file.
int WriteAll(int fd, const uint8_t* data, size_t size, uint64_t offset, size_t& done) {
  done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return EIO;
    done += static_cast<size_t>(put);
  }
  return 0;
}

// Still the table's file: the path names the file we have open.
bool SameFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  if (fstat(fd, &open) != 0 || stat(path.c_str(), &named) != 0) return false;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Consecutive blocks, locked and read together.
struct Run {
  size_t first;  // into the blocks
  size_t count;
  bool locked;   // all of them at once; else each block or its rows on their own
};

// Releases every lock taken, whatever happens in between.
struct Locks {
  int fd;
  uint32_t blockSize;
  const std::vector<Run>& runs;
  const std::vector<Block>& blocks;
  const HeldRows& held;
  const std::vector<RowLock>& rowLocks;
  ~Locks() {
    for (const Run& run : runs)
      if (run.locked) UnlockBlocks(fd, blocks[run.first].offset, run.count * blockSize);
    for (const Block& b : blocks)
      if (b.locked) UnlockBlocks(fd, b.offset, blockSize);
    for (size_t r = 0; r < rowLocks.size(); ++r)
      if (rowLocks[r] == kTaken) UnlockRecord(fd, held.rows[r].offset);
  }
};

// What a flush works in, kept from one flush to the next.
struct Scratch {
  std::vector<uint32_t> numbers;
  std::vector<Block> blocks;
  std::vector<uint32_t> blockOfRow;
  std::unique_ptr<uint8_t[]> images;
  size_t imageBytes = 0;
  std::vector<RowLock> rowLocks;
  std::vector<Run> runs;
  std::vector<uint8_t> old;
};

}  // namespace

FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented,
                           bool askPath) {
  FlushOutcome out;
  const size_t n = held.rows.size();
  if (n == 0) return out;

  // A flush a row is common: the buffers of the last flush of this thread are
  // used again, so that none of it allocates.
  thread_local Scratch scratch;
  std::vector<uint32_t>& numbers = scratch.numbers;
  numbers.clear();
  for (const HeldRows::Row& row : held.rows) {
    const uint32_t b = row.block;
    if (numbers.empty() || numbers.back() != b) numbers.push_back(b);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<Block>& blocks = scratch.blocks;
  blocks.assign(numbers.size(), Block{});
  std::vector<uint32_t>& blockOfRow = scratch.blockOfRow;
  blockOfRow.resize(n);
  for (size_t r = 0, last = 0; r < n; ++r) {
    const uint32_t b = held.rows[r].block;
    if (numbers[last] != b)
      last = static_cast<size_t>(std::lower_bound(numbers.begin(), numbers.end(), b) - numbers.begin());
    blockOfRow[r] = static_cast<uint32_t>(last);
  }

  // A block's image is looked at only when the whole block was read.
  const size_t imageBytes = blocks.size() * header.blockSize;
  if (scratch.imageBytes < imageBytes) {
    scratch.images = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    scratch.imageBytes = imageBytes;
  }
  uint8_t* const images = scratch.images.get();
  for (size_t i = 0; i < blocks.size(); ++i) {
    blocks[i].number = numbers[i];
    blocks[i].offset = header.BlockOffset(static_cast<uint16_t>(numbers[i]));
    blocks[i].image = images + i * header.blockSize;
  }
  std::vector<RowLock>& rowLocks = scratch.rowLocks;
  rowLocks.assign(n, kByBlock);
  std::vector<Run>& runs = scratch.runs;
  runs.clear();
  const Locks release{fd, header.blockSize, runs, blocks, held, rowLocks};
  int lockError = 0;
  for (size_t i = 0; i < blocks.size();) {
    // Blocks next to each other in the file are locked and read together:
    // one lock over their joined range is the same as one lock each.
    size_t end = i + 1;
    while (end < blocks.size() && blocks[end].number == blocks[end - 1].number + 1) ++end;
    Run& run = runs.emplace_back(Run{i, end - i, false});
    int error = 0;
    // A lone row in its block takes its record's lock only: nothing else of
    // the block is written, so nothing else needs to be held.
    size_t only = n;
    if (run.count == 1) {
      for (size_t r = 0; r < n; ++r) {
        if (blockOfRow[r] != i) continue;
        if (only != n) {
          only = n;
          break;
        }
        only = r;
      }
    }
    LockResult whole = only != n ? LockResult::HeldByOther
                                 : LockBlocks(fd, blocks[i].offset, run.count * header.blockSize, error);
    run.locked = whole == LockResult::Taken;
    for (size_t k = i; k < end && !run.locked; ++k) {
      Block& b = blocks[k];
      // Another program's lock in the run: each block on its own, and in a
      // block that meets it, the rows' own locks, so that the row it holds is
      // the one reported.
      if (run.count > 1) whole = LockBlocks(fd, b.offset, header.blockSize, error);
      b.locked = whole == LockResult::Taken;
      if (b.locked) continue;
      for (size_t r = 0; r < n; ++r) {
        if (blockOfRow[r] != k) continue;
        if (whole == LockResult::Failed) {
          rowLocks[r] = kLockFailed;
          lockError = error;
          continue;
        }
        switch (LockRecord(fd, held.rows[r].offset, error)) {
          case LockResult::Taken: rowLocks[r] = kTaken; break;
          case LockResult::HeldByOther: rowLocks[r] = kHeldByOther; break;
          case LockResult::Failed: rowLocks[r] = kLockFailed; lockError = error; break;
        }
      }
    }
    for (size_t k = i; k < end; ++k) blocks[k].covered = run.locked || blocks[k].locked;
    // A lone row needs its block's header and its own record only.
    const size_t reads = only != n ? static_cast<size_t>(held.rows[only].offset - blocks[i].offset) + header.recordSize
                                   : run.count * header.blockSize;
    size_t got = 0;
    const int readError = ReadAll(fd, blocks[i].image, reads, blocks[i].offset, got);
    for (size_t k = i; k < end; ++k) {
      Block& b = blocks[k];
      const size_t needs = std::min((k - i + 1) * header.blockSize, reads);
      b.cutShort = got < needs;
      if (!b.cutShort) {
        const auto addDataSize = static_cast<int16_t>(b.image[4] | b.image[5] << 8);
        const size_t fits = (header.blockSize - 6) / header.recordSize;
        const size_t live = addDataSize < 0 ? 0
                            : std::min<size_t>(static_cast<size_t>(addDataSize) / header.recordSize + 1, fits);
        b.liveEnd = 6 + live * header.recordSize;
      } else {
        b.readError = readError;
      }
    }
    i = end;
  }

  // Every row is checked before any is written: the first failing row, in the
  // order they were handed over, is where writing stops.
  const bool sameFile = !askPath || SameFile(fd, path);
  size_t failAt = n;
  for (size_t r = 0; r < n && failAt == n; ++r) {
    const Block& b = blocks[blockOfRow[r]];
    const uint64_t inBlock = held.rows[r].offset - b.offset;
    if (rowLocks[r] == kHeldByOther) {
      out.failure.emplace(ErrorCategory::RecordLocked, kRecordLocked);
    } else if (rowLocks[r] == kLockFailed) {
      out.failure = SystemError(ErrorCategory::General, "Couldn't lock a record of", path, lockError);
    } else if (b.readError != 0) {
      out.failure = SystemError(ErrorCategory::General, "Couldn't read table", path, b.readError);
    } else if (!sameFile || b.cutShort || inBlock >= b.liveEnd) {
      // Replaced, cut short, or its slot emptied by a delete: not the record presented.
      out.failure.emplace(ErrorCategory::RecordChanged, kRecordChanged);
    } else if (!stillPresented(r, b.image + inBlock)) {
      out.failure.emplace(ErrorCategory::RecordChanged, kRecordChanged);
      out.storedRecord.assign(b.image + inBlock, b.image + inBlock + header.recordSize);
    } else {
      continue;
    }
    failAt = r;
  }

  // A block's bytes as read under the lock, to be put back where a write fails.
  std::vector<uint8_t>& old = scratch.old;
  old.resize(header.blockSize);
  // One write per run of consecutive rows in one block: the span from the
  // first changed byte to the last, the bytes between as just read under the
  // lock. In file order this is one write per block. A block only our record
  // locks cover gets one write per record: the records between belong to
  // whoever holds them, who may have written them since they were read.
  for (size_t r = 0; r < failAt;) {
    Block& b = blocks[blockOfRow[r]];
    size_t end = r + 1;
    while (b.covered && end < failAt && blockOfRow[end] == blockOfRow[r]) ++end;
    // The span first, then its old bytes kept, then the patches applied.
    size_t first = header.blockSize, last = 0;
    for (size_t k = r; k < end; ++k) {
      const HeldRows::Row& row = held.rows[k];
      const size_t inBlock = static_cast<size_t>(row.offset - b.offset);
      for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
        const size_t at = inBlock + held.patches[p].inRecord;
        first = std::min(first, at);
        last = std::max(last, at + held.patches[p].length);
      }
    }
    if (first < last) std::memcpy(old.data() + first, b.image + first, last - first);
    for (size_t k = r; k < end; ++k) {
      const HeldRows::Row& row = held.rows[k];
      const size_t inBlock = static_cast<size_t>(row.offset - b.offset);
      for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
        const HeldPatch& patch = held.patches[p];
        CopyShort(b.image + inBlock + patch.inRecord, held.bytes.data() + patch.bytesAt, patch.length);
      }
    }
    if (first < last) {
      size_t done = 0;
      const int error = WriteAll(fd, b.image + first, last - first, b.offset + first, done);
      if (error != 0) {
        // Put back the old bytes of what did reach the file.
        std::memcpy(b.image + first, old.data() + first, last - first);
        size_t put = 0;
        const bool restored = WriteAll(fd, b.image + first, done, b.offset + first, put) == 0;
        out.failure = SystemError(ErrorCategory::General, "Couldn't write to table", path, error,
                                  restored ? "the record keeps its stored values"
                                           : "restoring the record's old bytes failed too; check the table");
        out.storedRecord.clear();
        failAt = r;
        break;
      }
    }
    r = end;
  }
  out.written = failAt;
  return out;
}

}  // namespace platform::data::paradox
