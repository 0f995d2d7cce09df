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
  uint32_t firstRow = 0;  // its held rows: Scratch::byBlock[firstRow, endRow)
  uint32_t endRow = 0;
  bool lone = false;     // its run is this block alone, with one held row
  bool locked = false;   // the block on its own, its run's lock having failed
  bool covered = false;  // by a lock of ours over all of it: its run's or its own
  int readError = 0;
  bool cutShort = false;
  uint32_t liveEnd = 0;  // where the block's live records end, from its start
  uint8_t* image = nullptr;  // the block as read, while its window is in memory
};

// What a failed write says of the rows it was to write.
constexpr const char* kRecordKept = "the record keeps its stored values";
constexpr const char* kRestoreFailed = "restoring the record's old bytes failed too; check the table";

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

// Consecutive blocks, locked together.
struct Run {
  size_t first;  // into the blocks
  size_t count;
  bool locked;   // all of them at once; else each block or its rows on their own
};

// One write: bytes of the window's image to their place in the file.
struct Span {
  const uint8_t* bytes;
  uint64_t offset;
  size_t length;
};

// What a flush works in, kept from one flush to the next.
struct Scratch {
  std::vector<uint32_t> ends;     // per block number from the lowest touched: where its rows end in byBlock
  std::vector<uint32_t> byBlock;  // the held rows by block in file order, in handed-over order within one
  std::vector<Block> blocks;      // the blocks touched, in file order
  std::vector<Run> runs;
  std::vector<RowLock> rowLocks;
  std::vector<Span> spans;
  std::unique_ptr<uint8_t[]> window;
  size_t windowBytes = 0;
  int lockError = 0;  // of a lock that failed, neither taken nor met
};

// Releases every lock taken, whatever happens in between.
struct Locks {
  int fd;
  uint32_t blockSize;
  const HeldRows& held;
  const Scratch& s;
  ~Locks() {
    for (const Run& run : s.runs)
      if (run.locked) UnlockBlocks(fd, s.blocks[run.first].offset, run.count * blockSize);
    for (const Block& b : s.blocks)
      if (b.locked) UnlockBlocks(fd, b.offset, blockSize);
    for (size_t r = 0; r < s.rowLocks.size(); ++r)
      if (s.rowLocks[r] == kTaken) UnlockRecord(fd, held.rows[r].offset);
  }
};

// Room for `bytes` of block images in the window.
void EnsureWindow(size_t bytes, Scratch& s) {
  if (s.windowBytes >= bytes) return;
  s.window = std::make_unique_for_overwrite<uint8_t[]>(bytes);
  s.windowBytes = bytes;
}

// Plans the blocks: those the held rows touch, in file order, and the rows
// of each, grouped with a counting sort over the range of block numbers.
void PlanBlocks(const TableHeader& header, const HeldRows& held, size_t windowBlocks, Scratch& s) {
  const size_t n = held.rows.size();
  uint32_t low = UINT32_MAX, high = 0;
  for (const HeldRows::Row& row : held.rows) {
    const uint32_t b = BlockOf(header, row.offset);
    low = std::min(low, b);
    high = std::max(high, b);
  }
  // ends[i + 1] first counts block low + i's rows; summed, ends[i] is where
  // that block's rows start in byBlock, and once they are placed, where they end.
  s.ends.assign(static_cast<size_t>(high - low) + 2, 0);
  for (const HeldRows::Row& row : held.rows) ++s.ends[BlockOf(header, row.offset) - low + 1];
  for (size_t i = 1; i < s.ends.size(); ++i) s.ends[i] += s.ends[i - 1];
  s.byBlock.resize(n);
  for (size_t r = 0; r < n; ++r)
    s.byBlock[s.ends[BlockOf(header, held.rows[r].offset) - low]++] = static_cast<uint32_t>(r);
  s.blocks.clear();
  for (size_t i = 0; i + 1 < s.ends.size(); ++i) {
    const uint32_t first = i == 0 ? 0 : s.ends[i - 1];
    if (s.ends[i] == first) continue;
    Block& b = s.blocks.emplace_back();
    b.number = low + static_cast<uint32_t>(i);
    b.offset = header.BlockOffset(static_cast<uint16_t>(b.number));
    b.firstRow = first;
    b.endRow = s.ends[i];
  }
  EnsureWindow(std::min(windowBlocks, s.blocks.size()) * header.blockSize, s);
  s.rowLocks.assign(n, kByBlock);
  s.runs.clear();
  s.lockError = 0;
}

// Locks the run's blocks: all at once, else each block on its own, and in a
// block that meets another program's lock the held rows' own records, so that
// the row it holds is the one reported. A lone row in its block takes its
// record's lock only: nothing else of the block is written.
void LockRun(int fd, const TableHeader& header, const HeldRows& held, Run& run, Scratch& s) {
  const bool lone = s.blocks[run.first].lone;
  int error = 0;
  LockResult whole = lone ? LockResult::HeldByOther
                          : LockBlocks(fd, s.blocks[run.first].offset, run.count * header.blockSize, error);
  run.locked = whole == LockResult::Taken;
  for (size_t k = run.first; k < run.first + run.count && !run.locked; ++k) {
    Block& b = s.blocks[k];
    if (run.count > 1) whole = LockBlocks(fd, b.offset, header.blockSize, error);
    b.locked = whole == LockResult::Taken;
    if (b.locked) continue;
    for (uint32_t i = b.firstRow; i < b.endRow; ++i) {
      const uint32_t r = s.byBlock[i];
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

// Every lock of the flush, before anything is read: blocks next to each other
// in the file are taken together, as one lock over their joined range is the
// same as one lock each.
void LockAll(int fd, const TableHeader& header, const HeldRows& held, Scratch& s) {
  for (size_t i = 0; i < s.blocks.size();) {
    size_t end = i + 1;
    while (end < s.blocks.size() && s.blocks[end].number == s.blocks[end - 1].number + 1) ++end;
    s.blocks[i].lone = end - i == 1 && s.blocks[i].endRow - s.blocks[i].firstRow == 1;
    LockRun(fd, header, held, s.runs.emplace_back(Run{i, end - i, false}), s);
    i = end;
  }
}

// Where the block's live records end, from its header as read.
void FindLiveEnd(const TableHeader& header, Block& b) {
  const auto addDataSize = static_cast<int16_t>(b.image[4] | b.image[5] << 8);
  const size_t fits = (header.blockSize - 6) / header.recordSize;
  const size_t live = addDataSize < 0 ? 0
                      : std::min<size_t>(static_cast<size_t>(addDataSize) / header.recordSize + 1, fits);
  b.liveEnd = static_cast<uint32_t>(6 + live * header.recordSize);
}

// Reads the window's blocks [first, end) into the window, one read per run of
// consecutive ones (a lone row: its block's header and its own record only),
// and where each block's live records end.
void ReadWindow(int fd, const TableHeader& header, const HeldRows& held, size_t first, size_t end, Scratch& s) {
  for (size_t i = first; i < end;) {
    size_t stop = i + 1;
    while (stop < end && s.blocks[stop].number == s.blocks[stop - 1].number + 1) ++stop;
    Block& start = s.blocks[i];
    start.image = s.window.get() + (i - first) * header.blockSize;
    const size_t reads = start.lone ? static_cast<size_t>(held.rows[s.byBlock[start.firstRow]].offset - start.offset) +
                                          header.recordSize
                                    : (stop - i) * header.blockSize;
    size_t got = 0;
    const int readError = ReadAll(fd, start.image, reads, start.offset, got);
    for (size_t k = i; k < stop; ++k) {
      Block& b = s.blocks[k];
      b.image = start.image + (k - i) * header.blockSize;
      const size_t needs = std::min((k - i + 1) * header.blockSize, reads);
      b.cutShort = got < needs;
      b.readError = b.cutShort ? readError : 0;
      if (!b.cutShort) FindLiveEnd(header, b);
    }
    i = stop;
  }
}

// Whether held row r can't be written, from how its lock stands and its block
// as read: then its error, and its stored bytes when it was found changed, are
// in `out`.
bool RowFails(size_t r, RowLock lock, int lockError, const Block& b, uint64_t inBlock, bool sameFile,
              const std::string& path, const TableHeader& header, const PresentedCheck& stillPresented,
              FlushOutcome& out) {
  if (lock == kHeldByOther) {
    out.failure.emplace(ErrorCategory::RecordLocked, kRecordLocked);
  } else if (lock == kLockFailed) {
    out.failure = SystemError(ErrorCategory::General, "Couldn't lock a record of", path, lockError);
  } else if (b.readError != 0) {
    out.failure = SystemError(ErrorCategory::General, "Couldn't read table", path, b.readError);
  } else if (!sameFile || b.cutShort || inBlock >= b.liveEnd) {
    // Replaced, cut short, or its slot emptied by a delete: not the record presented.
    out.failure.emplace(ErrorCategory::RecordChanged, kRecordChanged);
  } else if (!stillPresented(r, b.image + inBlock)) {
    out.failure.emplace(ErrorCategory::RecordChanged, kRecordChanged);
    out.storedRecord.assign(b.image + inBlock, b.image + inBlock + header.recordSize);
    return true;
  } else {
    return false;
  }
  out.storedRecord.clear();
  return true;
}

// Checks the window's rows, keeping the first failing one in the order they
// were handed over: `firstFailure` and its error in `out`.
void CheckWindow(const std::string& path, const TableHeader& header, const HeldRows& held, size_t first,
                 size_t end, const Scratch& s, bool sameFile, const PresentedCheck& stillPresented,
                 size_t& firstFailure, FlushOutcome& out) {
  for (size_t k = first; k < end; ++k) {
    const Block& b = s.blocks[k];
    // A block's rows are in handed-over order: past the first failure, none counts.
    for (uint32_t i = b.firstRow; i < b.endRow && s.byBlock[i] < firstFailure; ++i) {
      const uint32_t r = s.byBlock[i];
      if (!RowFails(r, s.rowLocks[r], s.lockError, b, held.rows[r].offset - b.offset, sameFile, path, header,
                    stillPresented, out))
        continue;
      firstFailure = r;
      break;
    }
  }
}

// Puts held row r's new bytes into its record's image.
void PutNewBytes(const HeldRows& held, size_t r, uint8_t* record) {
  for (size_t p = held.rows[r].firstPatch; p < held.PatchEnd(r); ++p) {
    const HeldPatch& patch = held.patches[p];
    CopyShort(record + patch.inRecord, held.bytes.data() + patch.bytesAt, patch.length);
  }
}

// The bytes of held row r a write covers, from the start of its record.
std::pair<size_t, size_t> Extent(const HeldRows& held, size_t r) {
  size_t from = SIZE_MAX, to = 0;
  if (held.wholeFrom < held.wholeTo) {
    from = held.wholeFrom;
    to = held.wholeTo;
  }
  for (size_t p = held.rows[r].firstPatch; p < held.PatchEnd(r); ++p) {
    from = std::min<size_t>(from, held.patches[p].inRecord);
    to = std::max<size_t>(to, held.patches[p].inRecord + held.patches[p].length);
  }
  return {from, to};
}

// Puts the window's rows before `count` into its images: their new bytes,
// or (`undo`) the presented ones. Then lists the window's writes: one per run
// of consecutive blocks that a lock of ours covers whole, from the first
// changed byte to the last; in a block only our record locks cover, one per
// record, as the records between belong to whoever holds them.
void PatchWindow(const HeldRows& held, size_t first, size_t end, size_t count, bool undo,
                 const PresentedPut& putPresented, Scratch& s) {
  s.spans.clear();
  bool open = false;
  for (size_t k = first; k < end; ++k) {
    const Block& b = s.blocks[k];
    if (b.firstRow == b.endRow || s.byBlock[b.firstRow] >= count) {
      open = false;
      continue;
    }
    size_t from = SIZE_MAX, to = 0;
    for (uint32_t i = b.firstRow; i < b.endRow && s.byBlock[i] < count; ++i) {
      const uint32_t r = s.byBlock[i];
      const size_t inBlock = static_cast<size_t>(held.rows[r].offset - b.offset);
      uint8_t* const record = b.image + inBlock;
      if (undo) putPresented(r, record);
      else PutNewBytes(held, r, record);
      const auto [rowFrom, rowTo] = Extent(held, r);
      if (rowFrom >= rowTo) continue;
      if (!b.covered) {
        s.spans.push_back({record + rowFrom, b.offset + inBlock + rowFrom, rowTo - rowFrom});
        continue;
      }
      from = std::min(from, inBlock + rowFrom);
      to = std::max(to, inBlock + rowTo);
    }
    if (!b.covered || from >= to) {
      open = false;
      continue;
    }
    // The window's image of consecutive blocks is one piece of memory.
    if (open && s.blocks[k - 1].number + 1 == b.number) {
      Span& last = s.spans.back();
      last.length = static_cast<size_t>(b.offset + to - last.offset);
    } else {
      s.spans.push_back({b.image + from, b.offset + from, to - from});
    }
    open = true;
  }
}

// Whether a window holds rows before `count`.
bool HasRowsBefore(size_t first, size_t end, size_t count, const Scratch& s) {
  for (size_t k = first; k < end; ++k)
    if (s.blocks[k].firstRow < s.blocks[k].endRow && s.byBlock[s.blocks[k].firstRow] < count) return true;
  return false;
}

// Whether a window read again under the locks holds every block its rows
// before `count` are in; else the read's error, or EIO for a file cut short.
int ReadAgainError(size_t first, size_t end, size_t count, const Scratch& s) {
  for (size_t k = first; k < end; ++k) {
    const Block& b = s.blocks[k];
    if (b.firstRow == b.endRow || s.byBlock[b.firstRow] >= count) continue;
    if (b.readError != 0) return b.readError;
    if (b.cutShort) return EIO;
  }
  return 0;
}

// Writes rows [0, count) window by window. When a read or a write fails, what
// this flush wrote is written again with the presented bytes, so that none of
// its rows is written. Returns the rows written: count, or 0 with the error.
size_t WriteWindows(int fd, const std::string& path, const TableHeader& header, const HeldRows& held,
                    size_t count, size_t windowBlocks, const PresentedPut& putPresented, Scratch& s,
                    FlushOutcome& out) {
  const size_t windows = (s.blocks.size() + windowBlocks - 1) / windowBlocks;
  const auto bounds = [&](size_t w) {
    return std::pair{w * windowBlocks, std::min(s.blocks.size(), (w + 1) * windowBlocks)};
  };
  for (size_t w = 0; w < windows; ++w) {
    const auto [first, end] = bounds(w);
    if (!HasRowsBefore(first, end, count, s)) continue;
    // One window is still in memory from the check; more are read again.
    if (windows > 1) ReadWindow(fd, header, held, first, end, s);
    int error = ReadAgainError(first, end, count, s);
    const bool reading = error != 0;
    size_t failedSpan = 0, done = 0;
    if (!reading) {
      PatchWindow(held, first, end, count, false, putPresented, s);
      for (; failedSpan < s.spans.size(); ++failedSpan) {
        const Span& span = s.spans[failedSpan];
        error = WriteAll(fd, span.bytes, span.length, span.offset, done);
        if (error != 0) break;
      }
      if (error == 0) continue;
    }

    // Undone: this window's writes up to the bytes that reached the file,
    // then every earlier window's, read again, each as it was.
    bool restored = true;
    if (!reading) {
      PatchWindow(held, first, end, count, true, putPresented, s);
      for (size_t j = 0; j <= failedSpan && restored; ++j) {
        const Span& span = s.spans[j];
        size_t put = 0;
        restored = WriteAll(fd, span.bytes, j < failedSpan ? span.length : done, span.offset, put) == 0;
      }
    }
    for (size_t v = 0; v < w && restored; ++v) {
      const auto [from, to] = bounds(v);
      if (!HasRowsBefore(from, to, count, s)) continue;
      ReadWindow(fd, header, held, from, to, s);
      restored = ReadAgainError(from, to, count, s) == 0;
      if (!restored) break;
      PatchWindow(held, from, to, count, true, putPresented, s);
      for (const Span& span : s.spans) {
        size_t put = 0;
        restored = restored && WriteAll(fd, span.bytes, span.length, span.offset, put) == 0;
      }
    }
    const char* const kept = held.rows.size() == 1 ? kRecordKept : "each record keeps its stored values";
    out.failure = SystemError(ErrorCategory::General, reading ? "Couldn't read table" : "Couldn't write to table",
                              path, error, restored ? kept : kRestoreFailed);
    out.storedRecord.clear();
    return 0;
  }
  return count;
}

// A flush of one row, as the default run makes one a row: its record's own
// lock (nothing else of its block is written), one read from its block's
// start to the record's end, the check, one write, the unlock; none of the
// planning of many rows over many blocks.
FlushOutcome WriteLoneRow(int fd, const std::string& path, const TableHeader& header, const HeldRows& held,
                          const PresentedCheck& stillPresented, const PresentedPut& putPresented, bool askPath,
                          Scratch& s) {
  FlushOutcome out;
  const HeldRows::Row& row = held.rows[0];
  Block b;
  b.number = BlockOf(header, row.offset);
  b.offset = header.BlockOffset(static_cast<uint16_t>(b.number));
  int lockError = 0;
  const LockResult lock = LockRecord(fd, row.offset, lockError);
  if (lock != LockResult::Taken) {
    RowFails(0, lock == LockResult::HeldByOther ? kHeldByOther : kLockFailed, lockError, b, 0, true, path, header,
             stillPresented, out);
    return out;
  }
  struct Unlock {
    int fd;
    uint64_t offset;
    ~Unlock() { UnlockRecord(fd, offset); }
  } const unlock{fd, row.offset};
  EnsureWindow(header.blockSize, s);
  b.image = s.window.get();
  const size_t inBlock = static_cast<size_t>(row.offset - b.offset);
  size_t got = 0;
  b.readError = ReadAll(fd, b.image, inBlock + header.recordSize, b.offset, got);
  b.cutShort = got < inBlock + header.recordSize;
  if (!b.cutShort) FindLiveEnd(header, b);
  if (RowFails(0, kTaken, 0, b, inBlock, !askPath || SameFile(fd, path), path, header, stillPresented, out))
    return out;

  uint8_t* const record = b.image + inBlock;
  const auto [from, to] = Extent(held, 0);
  PutNewBytes(held, 0, record);
  size_t done = 0;
  const int error = from < to ? WriteAll(fd, record + from, to - from, row.offset + from, done) : 0;
  if (error == 0) {
    out.written = 1;
    return out;
  }
  // What did reach the file goes back as presented.
  putPresented(0, record);
  size_t put = 0;
  const bool restored = WriteAll(fd, record + from, done, row.offset + from, put) == 0;
  out.failure = SystemError(ErrorCategory::General, "Couldn't write to table", path, error,
                            restored ? kRecordKept : kRestoreFailed);
  return out;
}

}  // namespace

FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented,
                           const PresentedPut& putPresented, bool askPath, size_t windowBlocks) {
  FlushOutcome out;
  if (held.rows.empty()) return out;
  windowBlocks = std::max<size_t>(windowBlocks, 1);
  // A flush a row is common: the buffers of the last flush of this thread are
  // used again, so that none of it allocates.
  thread_local Scratch scratch;
  Scratch& s = scratch;
  if (held.rows.size() == 1)
    return WriteLoneRow(fd, path, header, held, stillPresented, putPresented, askPath, s);
  PlanBlocks(header, held, windowBlocks, s);
  const Locks release{fd, header.blockSize, held, s};
  LockAll(fd, header, held, s);
  const bool sameFile = !askPath || SameFile(fd, path);
  size_t failAt = held.rows.size();
  // Once row 0 fails, no window can name an earlier one.
  for (size_t first = 0; first < s.blocks.size() && failAt > 0; first += windowBlocks) {
    const size_t end = std::min(s.blocks.size(), first + windowBlocks);
    ReadWindow(fd, header, held, first, end, s);
    CheckWindow(path, header, held, first, end, s, sameFile, stillPresented, failAt, out);
  }
  out.written = failAt == 0 ? 0 : WriteWindows(fd, path, header, held, failAt, windowBlocks, putPresented, s, out);
  return out;
}

}  // namespace platform::data::paradox
