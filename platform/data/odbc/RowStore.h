#pragma once
// The cursor's copy of the rows it read: every row's values in one arena of
// bytes, in blocks, and per row where its values start. A row may carry a tag
// of fixed size ahead of its values (PostgreSQL: where the row was stored). A
// value is its length (a varint of length + 1; 0 for no value) followed by
// its bytes. A row given new values that don't fit in its place gets them
// appended; the space left behind is reclaimed once it adds up, by moving the
// rows still in use out of the blocks that are mostly unused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/data/Driver.h"

namespace platform::data::odbc {


class RowStore {
 public:
  explicit RowStore(size_t valuesPerRow, size_t tagBytes = 0)
      : valuesPerRow_(valuesPerRow), tagBytes_(tagBytes) {}

  size_t Size() const { return rows_.size(); }
  // `values` holds valuesPerRow values; `tag`, tagBytes bytes (none: zeros).
  void Append(const ValueView* values, const uint8_t* tag = nullptr);
  // The row keeps its tag unless given one.
  void Replace(size_t row, const RowValues& values, const uint8_t* tag = nullptr);
  // The same from views, none of which may view this store.
  void Replace(size_t row, const ValueView* values, const uint8_t* tag = nullptr);
  RowValues Row(size_t row) const;
  // The row's valuesPerRow values into `values`, where they are kept: valid until the next Replace.
  void Views(size_t row, ValueView* values) const;
  // Value `value` of the row, where it is kept: valid until the next Replace.
  ValueView Value(size_t row, size_t value) const;
  const uint8_t* Tag(size_t row) const { return Start(row); }
  // Whether the row's first values.size() values are these.
  bool Holds(size_t row, const RowValues& values) const;
  // Bytes held in blocks, for the tests.
  size_t BlockBytes() const;

 private:
  uint32_t Put(const ValueView* values, const uint8_t* tag);
  size_t Bytes(const ValueView* values) const;
  size_t StoredBytes(const uint8_t* start) const;
  const uint8_t* Start(size_t row) const;
  uint8_t* At(uint32_t position) const;
  uint8_t* Reserve(size_t bytes, uint32_t& position);
  void Release(uint32_t position, size_t bytes);
  void Reclaim();

  // A row's position is its block (12 bits) and its offset there (20 bits):
  // 4 bytes a row, for up to 4 GiB of values.
  static constexpr unsigned kOffsetBits = 20;
  static constexpr size_t kBlockBytes = size_t{1} << kOffsetBits;
  static constexpr size_t kMaxBlocks = size_t{1} << (32 - kOffsetBits);
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;  // null: free
    size_t size = 0;
    size_t live = 0;  // bytes of rows in use
  };
  size_t valuesPerRow_;
  size_t tagBytes_;
  std::vector<Block> blocks_;
  std::vector<uint32_t> free_;  // blocks given back, to be used again
  size_t current_ = 0;          // the block rows are appended to
  size_t used_ = 0;             // bytes used there
  size_t unused_ = 0;           // bytes left behind in the other blocks
  static constexpr size_t kReclaimBytes = 4 * kBlockBytes;
  size_t reclaimAt_ = kReclaimBytes;  // unused_ that has the space reclaimed
  std::vector<uint32_t> rows_;  // per row: block << kOffsetBits | offset
};

}  // namespace platform::data::odbc
