#pragma once
// A cursor over one Paradox table file: the rows of the block chain, ordered
// by the index field (a stable sort on the stored bytes), filtered, taken once
// at open. Per row it keeps the record's file offset and the stored bytes of
// the presented fields, all rows in one arena.
//
// Writing: LockRow takes the record's lock (RecordLock.h) and reads nothing.
// WriteRow reads the record, checks it still holds the presented bytes, and
// writes, in place, only the fields whose value changed, and restores the old bytes when a
// write fails half-way. A field covered by an index (Indexes.h) is refused
// before any byte is written. The file is synced when the cursor closes if
// anything was written.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/paradox/Format.h"
#include "platform/data/paradox/Indexes.h"
#include "platform/data/paradox/WritePlan.h"

namespace platform::data::paradox {

class Cursor : public DriverCursor {
 public:
  // `path` is the table file in `dir`; both exist.
  static std::unique_ptr<Cursor> Open(const std::string& dir, const std::string& path,
                                      const CursorRequest& request);
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  int RecordCount() const override { return static_cast<int>(order_.size()); }
  RowValues ReadRow(int index) const override;
  void LockRow(int index) override;
  void WriteRow(int index, const RowValues& values) override;
  void UnlockRow(int index) noexcept override;
  std::string Encoding() const override;

 private:
  Cursor() = default;
  uint32_t RowId(int index) const;
  const uint8_t* Captured(uint32_t row, size_t capture) const;
  // Re-reads the record; false when its captured bytes differ from the arena's.
  bool StillPresented(uint32_t row, std::vector<uint8_t>& image) const;
  void Release() noexcept;
  void CheckWritable() const;
  void CheckIndexes(const RowValues& presented, const RowValues& values) const;
  void Apply(const std::vector<Patch>& patches, uint64_t recordOffset,
             const std::vector<uint8_t>& image);

  int fd_ = -1;
  std::string path_;
  std::string readOnlyReason_;  // empty: writable
  TableHeader header_;
  std::vector<std::string> names_;    // as requested
  std::vector<size_t> columns_;       // the table column of each requested field
  std::vector<size_t> captured_;      // columns kept per row: requested, then the index column
  std::vector<uint32_t> capturedAt_;  // offset of each within a row's arena bytes
  size_t stride_ = 0;
  std::vector<uint8_t> arena_;
  std::vector<uint64_t> offsets_;     // record file offsets, per row
  std::vector<uint32_t> order_;       // visible rows, in cursor order
  std::vector<IndexCover> indexes_;
  int locked_ = -1;
  bool written_ = false;
};

}  // namespace platform::data::paradox
