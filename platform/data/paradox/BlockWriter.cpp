#include "platform/data/paradox/BlockWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/data/paradox/Error.h"
#include "platform/data/paradox/RecordLock.h"

namespace platform::data::paradox {

namespace {

struct Block {
  uint32_t number = 0;
  uint64_t offset = 0;
  bool locked = false;  // the whole block; else its rows' records, one by one
  int readError = 0;
  bool cutShort = false;
  size_t liveRecords = 0;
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

// Releases every lock taken, whatever happens in between.
struct Locks {
  int fd;
  uint32_t blockSize;
  std::vector<Block>& blocks;
  const HeldRows& held;
  std::vector<RowLock>& rowLocks;
  ~Locks() {
    for (const Block& b : blocks)
      if (b.locked) UnlockBlock(fd, b.offset, blockSize);
    for (size_t r = 0; r < rowLocks.size(); ++r)
      if (rowLocks[r] == kTaken) UnlockRecord(fd, held.rows[r].offset);
  }
};

}  // namespace

FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented) {
  FlushOutcome out;
  const size_t n = held.rows.size();
  if (n == 0) return out;

  std::vector<uint32_t> numbers;
  numbers.reserve(n);
  for (const HeldRows::Row& row : held.rows) {
    const uint32_t b = BlockOf(header, row.offset);
    if (numbers.empty() || numbers.back() != b) numbers.push_back(b);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<Block> blocks(numbers.size());
  std::vector<uint32_t> blockOfRow(n);
  for (size_t r = 0, last = 0; r < n; ++r) {
    const uint32_t b = BlockOf(header, held.rows[r].offset);
    if (numbers[last] != b)
      last = static_cast<size_t>(std::lower_bound(numbers.begin(), numbers.end(), b) - numbers.begin());
    blockOfRow[r] = static_cast<uint32_t>(last);
  }

  // A block's image is looked at only when the whole block was read.
  const auto images = std::make_unique_for_overwrite<uint8_t[]>(blocks.size() * header.blockSize);
  std::vector<RowLock> rowLocks(n, kByBlock);
  const Locks release{fd, header.blockSize, blocks, held, rowLocks};
  int lockError = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    b.number = numbers[i];
    b.offset = header.BlockOffset(static_cast<uint16_t>(b.number));
    int error = 0;
    const LockResult whole = LockBlock(fd, b.offset, header.blockSize, error);
    b.locked = whole == LockResult::Taken;
    if (!b.locked) {
      // Another program's lock inside the block: take the rows' own locks, so
      // that the row it holds is the one reported.
      for (size_t r = 0; r < n; ++r) {
        if (blockOfRow[r] != i) continue;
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
    b.image = images.get() + i * header.blockSize;
    size_t got = 0;
    b.readError = ReadAll(fd, b.image, header.blockSize, b.offset, got);
    b.cutShort = got < header.blockSize;
    if (!b.cutShort) {
      const auto addDataSize = static_cast<int16_t>(b.image[4] | b.image[5] << 8);
      const size_t fits = (header.blockSize - 6) / header.recordSize;
      b.liveRecords = addDataSize < 0 ? 0
                      : std::min<size_t>(static_cast<size_t>(addDataSize) / header.recordSize + 1, fits);
    }
  }

  // Every row is checked before any is written: the first failing row, in the
  // order they were handed over, is where writing stops.
  const bool sameFile = SameFile(fd, path);
  size_t failAt = n;
  for (size_t r = 0; r < n && failAt == n; ++r) {
    const Block& b = blocks[blockOfRow[r]];
    const uint64_t inBlock = held.rows[r].offset - b.offset;
    const size_t slot = static_cast<size_t>((inBlock - 6) / header.recordSize);
    if (rowLocks[r] == kHeldByOther) {
      out.failure.emplace(ErrorCategory::RecordLocked, kRecordLocked);
    } else if (rowLocks[r] == kLockFailed) {
      out.failure = SystemError(ErrorCategory::General, "Couldn't lock a record of", path, lockError);
    } else if (b.readError != 0) {
      out.failure = SystemError(ErrorCategory::General, "Couldn't read table", path, b.readError);
    } else if (!sameFile || b.cutShort || slot >= b.liveRecords) {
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

  std::string old;
  // One write per run of consecutive rows in one block: the span from the
  // first changed byte to the last, the bytes between as just read under the
  // lock. In file order this is one write per block.
  for (size_t r = 0; r < failAt;) {
    size_t end = r + 1;
    while (end < failAt && blockOfRow[end] == blockOfRow[r]) ++end;
    Block& b = blocks[blockOfRow[r]];
    size_t first = header.blockSize, last = 0;
    for (size_t k = r; k < end; ++k) {
      const HeldRows::Row& row = held.rows[k];
      for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
        const size_t at = static_cast<size_t>(row.offset - b.offset) + held.patches[p].inRecord;
        first = std::min(first, at);
        last = std::max(last, at + held.patches[p].length);
      }
    }
    if (first < last) {
      // The patched bytes' old values are kept (not the whole span's), to be
      // put back if the write fails.
      old.clear();
      for (size_t k = r; k < end; ++k) {
        const HeldRows::Row& row = held.rows[k];
        for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
          const HeldPatch& patch = held.patches[p];
          uint8_t* at = b.image + (row.offset - b.offset) + patch.inRecord;
          old.append(reinterpret_cast<const char*>(at), patch.length);
          std::memcpy(at, held.bytes.data() + patch.bytesAt, patch.length);
        }
      }
      size_t done = 0;
      const int error = WriteAll(fd, b.image + first, last - first, b.offset + first, done);
      if (error != 0) {
        // Put back the old bytes of what did reach the file.
        for (size_t k = r, o = 0; k < end; ++k) {
          const HeldRows::Row& row = held.rows[k];
          for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
            const HeldPatch& patch = held.patches[p];
            std::memcpy(b.image + (row.offset - b.offset) + patch.inRecord, old.data() + o, patch.length);
            o += patch.length;
          }
        }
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
