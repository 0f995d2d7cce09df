#pragma once
// Writing held rows out per data block, in two passes over the blocks the
// rows touch, in file order. First every lock: one over each run of
// consecutive blocks (RecordLock.h), all held until the flush ends. Then the
// check pass: the blocks are read a window of up to `windowBlocks` at a time
// (one read per run of consecutive blocks in it), and every row is checked
// against what the cursor presented. Then the write pass over the rows before
// the first failing one (in the order they were handed over): each window
// read again under the still-held locks (unless the flush has only one),
// patched, and written, one write per run of consecutive blocks, from the
// first changed byte to the last, the bytes between as just read. So
// whatever the flush refuses is found before any of its bytes is written.
//
// When a lock meets another program's lock, the blocks fall back to one lock
// each, and a block that meets it to one lock per held record, so the record
// that program holds is the one reported; such a block is written a record
// at a time, never over the records between. A row is "changed" when its slot is
// no longer live in its block (a delete moved the records down), when the
// file at the table's path is no longer the open one (device and inode), or
// when the stored bytes no longer equal the presented ones.
//
// A write that fails part way is undone: what the flush wrote is written
// again with the presented bytes (checked equal to the stored ones under the
// locks), so a failed flush has written none of its rows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Errors.h"
#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

// New bytes for part of a record.
struct HeldPatch {
  uint32_t bytesAt;   // into HeldRows::bytes
  uint16_t inRecord;  // from the start of the record
  uint16_t length;
};

// Rows handed over and not yet written, in the order they were handed over.
// Small, as a table stored out of the cursor's order holds many.
struct HeldRows {
  struct Row {
    uint32_t offset;      // the record's file offset
    uint32_t firstPatch;  // its patches run to the next row's first
  };
  std::vector<Row> rows;
  std::vector<HeldPatch> patches;
  std::vector<uint8_t> bytes;  // the patches' bytes, one after another
  // Bytes of every record written whatever the patches change, as read under
  // the lock (rows written back whole); none when they are equal.
  uint32_t wholeFrom = 0;
  uint32_t wholeTo = 0;

  bool empty() const { return rows.empty(); }
  size_t PatchEnd(size_t row) const {
    return row + 1 < rows.size() ? rows[row + 1].firstPatch : patches.size();
  }
  void clear() {
    rows.clear();
    patches.clear();
    bytes.clear();
  }
};

struct FlushOutcome {
  size_t written = 0;                      // rows [0, written) are on the file
  std::optional<EDBEngineError> failure;   // of row `written`, when it failed
  std::vector<uint8_t> storedRecord;       // that row's stored bytes, when found changed
};

// `stillPresented(i, record)` tells whether held row i's stored bytes still
// hold what the cursor presented; `putPresented(i, record)` puts them back
// into a record image. `askPath`: whether to check that `path` still names
// the open file (false when a PathWatch has seen nothing that could have
// replaced it). `windowBlocks`: how many blocks are read and kept at a time.
using PresentedCheck = std::function<bool(size_t row, const uint8_t* record)>;
using PresentedPut = std::function<void(size_t row, uint8_t* record)>;
FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented,
                           const PresentedPut& putPresented, bool askPath = true,
                           size_t windowBlocks = 64);

// The block a record offset lies in, from 1.
inline uint32_t BlockOf(const TableHeader& header, uint64_t recordOffset) {
  return static_cast<uint32_t>((recordOffset - header.headerSize) / header.blockSize) + 1;
}

}  // namespace platform::data::paradox
