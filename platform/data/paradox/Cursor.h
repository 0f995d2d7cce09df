#pragma once
// A cursor over one Paradox table file: the rows of the block chain, ordered
// by the index field (a stable sort on the stored bytes, RowOrder.h),
// filtered, taken once at open. Per row it keeps the record's file offset and
// the stored bytes of the presented fields, all rows in one arena, where
// Value views them.
//
// Writing: LockRow takes no lock and reads nothing; it only checks that the
// table can be written. WriteRow compares the new values with the presented
// ones and refuses (before any byte is written) a value too long or an index
// over a changed field. Then the row is held and held rows are written out
// per data block (BlockWriter.h): under a lock over the block, or over the
// record, each row is read, compared with what the cursor presented and
// written. The hold size is the run's: by default one row, written back at
// once, every presented field, changed or not. With batchWrites a row that
// changes is held (one that doesn't is left alone) and held rows are written
// out when HoldLimits are reached, and at Flush. So a locked or changed row
// is reported by the WriteRow or Flush that writes it out, naming its row
// when it is not the row of that call; the rows before it are written, it and
// the later held rows are not. Close syncs the file if anything was written;
// held rows not flushed by then are dropped.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/paradox/BlockWriter.h"
#include "platform/data/paradox/ByteSource.h"
#include "platform/data/paradox/Format.h"
#include "platform/data/paradox/Indexes.h"
#include "platform/data/paradox/PathWatch.h"

namespace platform::data::paradox {

// With batchWrites: how many rows are held at most before they are written
// out, and how many blocks they may touch. Bounded memory, and a flush far
// inside the driver call's time limit; tests shrink them to cross boundaries.
// A table whose records lie in the cursor's order holds `rows` in at most
// `blocks` blocks, so an error surfaces at most a few blocks' rows late. One
// stored out of that order (an unkeyed table filled over the years) would
// touch a block a row: it holds up to `scatteredRows` in any blocks, and
// each flush sweeps the file (BlockWriter.h). A held row takes about 50 bytes
// for three fields of this program's sizes: 2^18 rows, some 13 MiB.
struct HoldLimits {
  size_t rows = 4096;
  size_t blocks = 64;
  size_t scatteredRows = size_t{1} << 18;
  size_t windowBlocks = 64;  // read and kept at a time by a flush
};

class Cursor : public DriverCursor {
 public:
  // `path` is the table file in `dir`; both exist.
  static std::unique_ptr<Cursor> Open(const std::string& dir, const std::string& path,
                                      const CursorRequest& request, HoldLimits limits = {});
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  int RecordCount() const override { return static_cast<int>(order_.size()); }
  ValueView Value(int index, size_t field) const override;
  std::vector<platform::data::FieldInfo> Fields() const override;
  void LockRow(int index) override;
  void WriteRow(int index, const ChangedFields& changes) override;
  void UnlockRow(int index) noexcept override;
  void Flush() override;
  void Close() override;
  std::string Encoding() const override;

 private:
  Cursor() = default;

  // Open, by phase. The file, open for writing when it may be written.
  void OpenFile(const std::string& dir, const std::string& path);
  struct Layout {
    std::optional<size_t> keyCapture;    // the captured column that orders the rows
    std::optional<size_t> filterColumn;  // the table column the filter looks at
  };
  // The requested columns and what a row keeps of them.
  Layout Describe(const std::string& dir, const CursorRequest& request);
  // Every record of the block chain that passes the filter, into the arena.
  void CaptureRows(const ByteSource& source, const RowFilter& filter, std::optional<size_t> filterColumn);
  // What a write refuses, and room for the rows held at once.
  void PrepareWrites(bool batch, HoldLimits limits);
  // Room for `rows` held rows.
  void ReserveHeld(size_t rows);
  // Once the order is known: a batched cursor over records stored out of it
  // holds more rows at once.
  void FitHoldToOrder();

  uint32_t RowId(int index) const;
  const uint8_t* Captured(uint32_t row, size_t capture) const;
  // Whether the record's captured bytes equal the arena's.
  bool StillPresented(uint32_t row, const uint8_t* record) const;
  // Puts the arena's captured bytes into the record.
  void PutPresented(uint32_t row, uint8_t* record) const;
  void CheckWritable() const;
  std::string IndexRefusal(size_t field) const;
  // Sets changed_ to the assigned fields whose new value differs from the
  // presented one, refusing (before anything is held) an index over one of
  // them or a value too long.
  void MarkChanged(uint32_t row, const ChangedFields& changes);
  // Holds the changed fields of the row.
  void Hold(int index, uint32_t row, const ChangedFields& changes);
  // Forgets the held rows and starts the next flush round.
  void DropHeld();
  // Writes out the held rows; `current` is the row of the caller's own call
  // (-1 for none): errors of other rows name theirs.
  void FlushHeld(int current);

  int fd_ = -1;
  std::string path_;
  bool batch_ = false;
  HoldLimits limits_;
  std::unique_ptr<PathWatch> watch_;  // once the file is open
  std::string readOnlyReason_;  // empty: writable
  TableHeader header_;
  std::vector<std::string> names_;    // as requested
  std::vector<size_t> columns_;       // the table column of each requested field
  std::vector<size_t> captured_;      // columns kept per row: requested, then the index column
  // Per captured column, what a row's reads, checks and writes look up.
  struct Capture {
    uint32_t inRecord;  // the column's offset in a record
    uint32_t inArena;   // its offset within a row's arena bytes
    uint32_t length;
  };
  std::vector<Capture> captures_;
  std::vector<Capture> spans_;  // the captures joined where they are adjacent in both
  std::vector<std::string> refusals_;  // IndexRefusal of each requested field, fixed at open
  bool anyRefusal_ = false;
  size_t stride_ = 0;
  // The bytes of a record from its first presented field to its last: what a
  // row written back whole writes.
  uint32_t wholeFrom_ = 0;
  uint32_t wholeTo_ = 0;
  std::vector<uint8_t> arena_;
  // Record file offsets, per row: 32 bits hold any, as a table has at most
  // 65,535 blocks of at most 32 KiB after its header.
  std::vector<uint32_t> offsets_;
  std::vector<uint16_t> blocks_;      // the block of each row's record
  std::vector<uint32_t> order_;       // visible rows, in cursor order
  std::vector<IndexCover> indexes_;
  HeldRows held_;
  // The requested fields whose values change, of the row being handed over.
  std::vector<uint32_t> changed_;    // room for every requested field
  uint32_t changedCount_ = 0;
  // Per held row: its cursor row and its row id.
  struct HeldAt {
    int index;
    uint32_t row;
  };
  std::vector<HeldAt> heldAt_;
  std::vector<uint32_t> blockMark_;  // per block: the flush round that holds rows in it
  uint32_t round_ = 1;
  size_t heldBlocks_ = 0;  // counted when limits_.blocks bounds them
  bool written_ = false;
};

}  // namespace platform::data::paradox
