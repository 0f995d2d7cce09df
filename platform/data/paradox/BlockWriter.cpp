#include "platform/data/paradox/BlockWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/data/paradox/Error.h"
#include "platform/data/paradox/RecordLock.h"
#include "platform/data/paradox/ShortBytes.h"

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
  int lockError = 0;  // of a lock that failed, neither taken nor met
};

// Plans the blocks: those the held rows touch, in file order, each with room
// for its image, and the block of each row.
void PlanBlocks(const TableHeader& header, const HeldRows& held, Scratch& s) {
  const size_t n = held.rows.size();
  s.numbers.clear();
  for (const HeldRows::Row& row : held.rows)
    if (s.numbers.empty() || s.numbers.back() != row.block) s.numbers.push_back(row.block);
  std::sort(s.numbers.begin(), s.numbers.end());
  s.numbers.erase(std::unique(s.numbers.begin(), s.numbers.end()), s.numbers.end());
  s.blockOfRow.resize(n);
  for (size_t r = 0, last = 0; r < n; ++r) {
    const uint32_t b = held.rows[r].block;
    if (s.numbers[last] != b)
      last = static_cast<size_t>(std::lower_bound(s.numbers.begin(), s.numbers.end(), b) - s.numbers.begin());
    s.blockOfRow[r] = static_cast<uint32_t>(last);
  }
  const size_t imageBytes = s.numbers.size() * header.blockSize;
  if (s.imageBytes < imageBytes) {
    s.images = std::make_unique_for_overwrite<uint8_t[]>(imageBytes);
    s.imageBytes = imageBytes;
  }
  s.blocks.assign(s.numbers.size(), Block{});
  for (size_t i = 0; i < s.blocks.size(); ++i) {
    s.blocks[i].number = s.numbers[i];
    s.blocks[i].offset = header.BlockOffset(static_cast<uint16_t>(s.numbers[i]));
    s.blocks[i].image = s.images.get() + i * header.blockSize;
  }
  s.rowLocks.assign(n, kByBlock);
  s.runs.clear();
  s.lockError = 0;
}

// The only held row in the run's one block, or n when there are others.
size_t LoneRow(const Run& run, size_t n, const Scratch& s) {
  if (run.count != 1) return n;
  size_t only = n;
  for (size_t r = 0; r < n; ++r) {
    if (s.blockOfRow[r] != run.first) continue;
    if (only != n) return n;
    only = r;
  }
  return only;
}

// Locks the run's blocks: all at once, else each block on its own, and in a
// block that meets another program's lock the held rows' own records, so that
// the row it holds is the one reported. A lone row in its block takes its
// record's lock only: nothing else of the block is written.
void LockRun(int fd, const TableHeader& header, const HeldRows& held, size_t lone, Run& run, Scratch& s) {
  const size_t n = held.rows.size();
  int error = 0;
  LockResult whole = lone != n ? LockResult::HeldByOther
                               : LockBlocks(fd, s.blocks[run.first].offset, run.count * header.blockSize, error);
  run.locked = whole == LockResult::Taken;
  for (size_t k = run.first; k < run.first + run.count && !run.locked; ++k) {
    Block& b = s.blocks[k];
    if (run.count > 1) whole = LockBlocks(fd, b.offset, header.blockSize, error);
    b.locked = whole == LockResult::Taken;
    if (b.locked) continue;
    for (size_t r = 0; r < n; ++r) {
      if (s.blockOfRow[r] != k) continue;
      if (whole == LockResult::Failed) {
        s.rowLocks[r] = kLockFailed;
        s.lockError = error;
        continue;
      }
      switch (LockRecord(fd, held.rows[r].offset, error)) {
        case LockResult::Taken: s.rowLocks[r] = kTaken; break;
        case LockResult::HeldByOther: s.rowLocks[r] = kHeldByOther; break;
        case LockResult::Failed: s.rowLocks[r] = kLockFailed; s.lockError = error; break;
      }
    }
  }
  for (size_t k = run.first; k < run.first + run.count; ++k)
    s.blocks[k].covered = run.locked || s.blocks[k].locked;
}

// Where the block's live records end, from its header as read.
void FindLiveEnd(const TableHeader& header, Block& b) {
  const auto addDataSize = static_cast<int16_t>(b.image[4] | b.image[5] << 8);
  const size_t fits = (header.blockSize - 6) / header.recordSize;
  const size_t live = addDataSize < 0 ? 0
                      : std::min<size_t>(static_cast<size_t>(addDataSize) / header.recordSize + 1, fits);
  b.liveEnd = 6 + live * header.recordSize;
}

// Reads the first `reads` bytes of one block, and where its live records end.
void ReadBlock(int fd, const TableHeader& header, size_t reads, Block& b) {
  size_t got = 0;
  const int readError = ReadAll(fd, b.image, reads, b.offset, got);
  b.cutShort = got < reads;
  if (b.cutShort) b.readError = readError;
  else FindLiveEnd(header, b);
}

// Reads the run's blocks in one read (a lone row: its block's header and its
// own record only), and where each block's live records end.
void ReadRun(int fd, const TableHeader& header, const HeldRows& held, size_t lone, const Run& run, Scratch& s) {
  Block& first = s.blocks[run.first];
  const size_t reads = lone != held.rows.size()
                           ? static_cast<size_t>(held.rows[lone].offset - first.offset) + header.recordSize
                           : run.count * header.blockSize;
  if (run.count == 1) {
    ReadBlock(fd, header, reads, first);
    return;
  }
  size_t got = 0;
  const int readError = ReadAll(fd, first.image, reads, first.offset, got);
  for (size_t k = run.first; k < run.first + run.count; ++k) {
    Block& b = s.blocks[k];
    const size_t needs = std::min((k - run.first + 1) * header.blockSize, reads);
    b.cutShort = got < needs;
    if (b.cutShort) b.readError = readError;
    else FindLiveEnd(header, b);
  }
}

// Locks and reads the blocks. Blocks next to each other in the file are taken
// together: one lock over their joined range is the same as one lock each.
void LockAndRead(int fd, const TableHeader& header, const HeldRows& held, Scratch& s) {
  for (size_t i = 0; i < s.blocks.size();) {
    size_t end = i + 1;
    while (end < s.blocks.size() && s.blocks[end].number == s.blocks[end - 1].number + 1) ++end;
    Run& run = s.runs.emplace_back(Run{i, end - i, false});
    const size_t lone = LoneRow(run, held.rows.size(), s);
    LockRun(fd, header, held, lone, run, s);
    ReadRun(fd, header, held, lone, run, s);
    i = end;
  }
}

// Why a row can't be written, from how its lock stands and its block as read:
// nothing when it can.
std::optional<EDBEngineError> RowFailure(RowLock lock, int lockError, const Block& b, uint64_t inBlock,
                                         bool sameFile, const std::string& path) {
  if (lock == kHeldByOther) return EDBEngineError(ErrorCategory::RecordLocked, kRecordLocked);
  if (lock == kLockFailed) return SystemError(ErrorCategory::General, "Couldn't lock a record of", path, lockError);
  if (b.readError != 0) return SystemError(ErrorCategory::General, "Couldn't read table", path, b.readError);
  // Replaced, cut short, or its slot emptied by a delete: not the record presented.
  if (!sameFile || b.cutShort || inBlock >= b.liveEnd)
    return EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
  return std::nullopt;
}

// Checks row r against its block as read. Returns false, with the failure in
// `out`, when it can't be written.
bool RowStands(size_t r, RowLock lock, int lockError, const Block& b, uint64_t inBlock, bool sameFile,
               const std::string& path, const TableHeader& header, const PresentedCheck& stillPresented,
               FlushOutcome& out) {
  out.failure = RowFailure(lock, lockError, b, inBlock, sameFile, path);
  if (out.failure) return false;
  if (stillPresented(r, b.image + inBlock)) return true;
  out.failure.emplace(ErrorCategory::RecordChanged, kRecordChanged);
  out.storedRecord.assign(b.image + inBlock, b.image + inBlock + header.recordSize);
  return false;
}

// Every row is checked before any is written: the first failing row, in the
// order they were handed over, is where writing stops. Returns it, or the
// number of rows when none fails.
size_t FirstFailure(int fd, const std::string& path, const TableHeader& header, const HeldRows& held,
                    const Scratch& s, const PresentedCheck& stillPresented, bool askPath,
                    FlushOutcome& out) {
  const size_t n = held.rows.size();
  const bool sameFile = !askPath || SameFile(fd, path);
  for (size_t r = 0; r < n; ++r) {
    const Block& b = s.blocks[s.blockOfRow[r]];
    if (!RowStands(r, s.rowLocks[r], s.lockError, b, held.rows[r].offset - b.offset, sameFile, path, header,
                   stillPresented, out))
      return r;
  }
  return n;
}

// Writes held rows [from, to), all in block b: the span from their first
// changed byte to their last, the bytes between as read under the lock.
// Returns false, with the write's failure in `out`, when it fails; what did
// reach the file is put back as it was.
bool WriteSpan(int fd, const std::string& path, const HeldRows& held, size_t from, size_t to, Block& b,
               std::vector<uint8_t>& old, FlushOutcome& out) {
  size_t first = SIZE_MAX, last = 0;
  for (size_t k = from; k < to; ++k) {
    const HeldRows::Row& row = held.rows[k];
    const size_t inBlock = static_cast<size_t>(row.offset - b.offset);
    if (row.wholeFrom < row.wholeTo) {
      first = std::min(first, inBlock + row.wholeFrom);
      last = std::max(last, inBlock + row.wholeTo);
    }
    for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
      const size_t at = inBlock + held.patches[p].inRecord;
      first = std::min(first, at);
      last = std::max(last, at + held.patches[p].length);
    }
  }
  if (first >= last) return true;
  // The span's old bytes kept, then the patches applied.
  if (old.size() < last) old.resize(last);
  std::memcpy(old.data() + first, b.image + first, last - first);
  for (size_t k = from; k < to; ++k) {
    const HeldRows::Row& row = held.rows[k];
    const size_t inBlock = static_cast<size_t>(row.offset - b.offset);
    for (uint32_t p = row.firstPatch; p < row.firstPatch + row.patchCount; ++p) {
      const HeldPatch& patch = held.patches[p];
      CopyShort(b.image + inBlock + patch.inRecord, held.bytes.data() + patch.bytesAt, patch.length);
    }
  }
  size_t done = 0;
  const int error = WriteAll(fd, b.image + first, last - first, b.offset + first, done);
  if (error == 0) return true;
  // Put back the old bytes of what did reach the file.
  std::memcpy(b.image + first, old.data() + first, last - first);
  size_t put = 0;
  const bool restored = WriteAll(fd, b.image + first, done, b.offset + first, put) == 0;
  out.failure = SystemError(ErrorCategory::General, "Couldn't write to table", path, error,
                            restored ? "the record keeps its stored values"
                                     : "restoring the record's old bytes failed too; check the table");
  out.storedRecord.clear();
  return false;
}

// Writes rows [0, count): one write per run of consecutive rows in one block.
// In file order this is one write per block. A block only our record locks
// cover gets one write per record: the records between belong to whoever
// holds them, who may have written them since they were read. Returns the
// rows written: fewer when a write fails, with its error.
size_t WriteSpans(int fd, const std::string& path, const HeldRows& held, size_t count, Scratch& s,
                  FlushOutcome& out) {
  for (size_t r = 0; r < count;) {
    Block& b = s.blocks[s.blockOfRow[r]];
    size_t end = r + 1;
    while (b.covered && end < count && s.blockOfRow[end] == s.blockOfRow[r]) ++end;
    if (!WriteSpan(fd, path, held, r, end, b, s.old, out)) return r;
    r = end;
  }
  return count;
}

// A flush of one row, as the default run makes one a row: its record's lock,
// one read from its block's start to its end, the check, one write, the
// unlock, without the planning of many rows over many blocks.
FlushOutcome WriteLoneRow(int fd, const std::string& path, const TableHeader& header, const HeldRows& held,
                          const PresentedCheck& stillPresented, bool askPath, Scratch& s) {
  FlushOutcome out;
  const HeldRows::Row& row = held.rows[0];
  Block b;
  b.number = row.block;
  b.offset = header.BlockOffset(static_cast<uint16_t>(row.block));
  int lockError = 0;
  const LockResult lock = LockRecord(fd, row.offset, lockError);
  if (lock != LockResult::Taken) {
    out.failure = RowFailure(lock == LockResult::HeldByOther ? kHeldByOther : kLockFailed, lockError, b, 0,
                             true, path);
    return out;
  }
  struct Unlock {
    int fd;
    uint64_t offset;
    ~Unlock() { UnlockRecord(fd, offset); }
  } const unlock{fd, row.offset};
  if (s.imageBytes < header.blockSize) {
    s.images = std::make_unique_for_overwrite<uint8_t[]>(header.blockSize);
    s.imageBytes = header.blockSize;
  }
  b.image = s.images.get();
  const uint64_t inBlock = row.offset - b.offset;
  ReadBlock(fd, header, static_cast<size_t>(inBlock) + header.recordSize, b);
  if (!RowStands(0, kTaken, 0, b, inBlock, !askPath || SameFile(fd, path), path, header, stillPresented, out))
    return out;
  out.written = WriteSpan(fd, path, held, 0, 1, b, s.old, out) ? 1 : 0;
  return out;
}

}  // namespace

FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented,
                           bool askPath) {
  if (held.rows.empty()) return {};
  // A flush a row is common: the buffers of the last flush of this thread are
  // used again, so that none of it allocates.
  thread_local Scratch scratch;
  if (held.rows.size() == 1) return WriteLoneRow(fd, path, header, held, stillPresented, askPath, scratch);
  FlushOutcome out;
  PlanBlocks(header, held, scratch);
  const Locks release{fd, header.blockSize, scratch.runs, scratch.blocks, held, scratch.rowLocks};
  LockAndRead(fd, header, held, scratch);
  const size_t failAt = FirstFailure(fd, path, header, held, scratch, stillPresented, askPath, out);
  out.written = WriteSpans(fd, path, held, failAt, scratch, out);
  return out;
}

}  // namespace platform::data::paradox
