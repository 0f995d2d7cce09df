#pragma once
// The cursor's copy of the rows it read: every row's values in one arena of
// bytes, in blocks, and per row where its values start. A value is its length
// (a varint of length + 1; 0 for no value) followed by its bytes. A row given
// new values gets them appended; its old bytes are left unused.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/data/Driver.h"

namespace platform::data::odbc {

using ValueView = std::optional<std::string_view>;

class RowStore {
 public:
  explicit RowStore(size_t valuesPerRow) : valuesPerRow_(valuesPerRow) {}

  size_t Size() const { return rows_.size(); }
  // `values` holds valuesPerRow values.
  void Append(const ValueView* values);
  void Replace(size_t row, const RowValues& values);
  RowValues Row(size_t row) const;
  // Whether the row's first values.size() values are these.
  bool Holds(size_t row, const RowValues& values) const;

 private:
  uint32_t Put(const ValueView* values);
  const uint8_t* Start(size_t row) const;
  uint8_t* Reserve(size_t bytes, uint32_t& position);

  // A row's position is its block (12 bits) and its offset there (20 bits):
  // 4 bytes a row, for up to 4 GiB of values.
  static constexpr unsigned kOffsetBits = 20;
  static constexpr size_t kBlockBytes = size_t{1} << kOffsetBits;
  static constexpr size_t kMaxBlocks = size_t{1} << (32 - kOffsetBits);
  size_t valuesPerRow_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t used_ = 0;      // bytes used in the last block
  size_t capacity_ = 0;  // its size
  std::vector<uint32_t> rows_;  // per row: block << kOffsetBits | offset
};

}  // namespace platform::data::odbc
