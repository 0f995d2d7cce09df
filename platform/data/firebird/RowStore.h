#pragma once
// The rows a cursor read, kept compact: each row a record of fixed-size cells
// in large pages of bytes, with no allocation per row or per value. A cell
// holds a value of up to its size in place; a longer one (possible only where
// the column may hold more than kInlineBytes) is kept aside. A million rows of
// a supplier table take some tens of megabytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform::data::firebird {

class RowStore {
 public:
  // Values longer than this are never kept in place.
  static constexpr size_t kInlineBytes = 64;

  // One cell per entry: the bytes its values may take (the column's size as read).
  explicit RowStore(const std::vector<size_t>& cellBytes);

  size_t Count() const { return count_; }
  // Adds a row of empty (NULL) cells; returns its index.
  size_t Append();
  void Set(size_t row, size_t cell, std::optional<std::string_view> value);
  std::optional<std::string_view> Get(size_t row, size_t cell) const;
  bool Gone(size_t row) const { return gone_[row]; }
  void SetGone(size_t row) { gone_[row] = true; }

 private:
  // A cell's first byte: the length of the value in place, or one of these.
  static constexpr uint8_t kNull = 0xFF;
  static constexpr uint8_t kAside = 0xFE;
  static constexpr size_t kPageBytes = size_t{1} << 20;

  uint8_t* Cell(size_t row, size_t cell) const;

  std::vector<size_t> offsets_;  // of each cell in a row's record
  std::vector<size_t> sizes_;    // bytes each cell holds in place
  size_t rowBytes_ = 0;
  size_t rowsPerPage_ = 0;
  size_t count_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> pages_;
  std::vector<bool> gone_;
  std::unordered_map<size_t, std::string> aside_;  // by row * cells + cell
};

}  // namespace platform::data::firebird
