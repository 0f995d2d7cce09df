#pragma once
// Writing held rows out per data block. For the blocks the rows touch: one
// lock over the blocks (RecordLock.h) and one read of them, blocks next to
// each other in the file taken together. Every row is checked against what
// the cursor presented while all those locks are held, then the rows before
// the first failing one (in the order they were handed over) are written, one
// write per run of consecutive rows in one block, and the locks are released.
//
// When a lock meets another program's lock, the blocks fall back to one lock
// each, and a block that meets it to one lock per held record, so the record
// that program holds is the one reported; such a block is written a record
// at a time, never over the records between. A row is "changed" when its slot is
// no longer live in its block (a delete moved the records down), when the
// file at the table's path is no longer the open one (device and inode), or
// when the stored bytes no longer equal the presented ones.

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
  uint32_t inRecord;  // from the start of the record
  uint32_t length;
  uint32_t bytesAt;   // into HeldRows::bytes
  uint32_t field;     // the holder's own tag: which of its fields this is
};

// Rows handed over and not yet written, in the order they were handed over.
struct HeldRows {
  struct Row {
    uint64_t offset;  // the record's file offset
    uint32_t block;   // the block it is in: BlockOf(header, offset)
    uint32_t firstPatch;
    uint32_t patchCount;
    // Bytes of the record written whatever the patches change, as read under
    // the lock (a row written back whole); none when they are equal.
    uint32_t wholeFrom;
    uint32_t wholeTo;
  };
  std::vector<Row> rows;
  std::vector<HeldPatch> patches;
  std::vector<uint8_t> bytes;  // the patches' bytes, one after another

  bool empty() const { return rows.empty(); }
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
// hold what the cursor presented. `askPath`: whether to check that `path`
// still names the open file (false when a PathWatch has seen nothing that
// could have replaced it).
using PresentedCheck = std::function<bool(size_t row, const uint8_t* record)>;
FlushOutcome WriteHeldRows(int fd, const std::string& path, const TableHeader& header,
                           const HeldRows& held, const PresentedCheck& stillPresented,
                           bool askPath = true);

// The block a record offset lies in, from 1.
inline uint32_t BlockOf(const TableHeader& header, uint64_t recordOffset) {
  return static_cast<uint32_t>((recordOffset - header.headerSize) / header.blockSize) + 1;
}

}  // namespace platform::data::paradox
