/*
 * Packs rows into pages of about a megabyte, where a row's record is one marker byte plus the
 * inline bytes for each cell. The constructor fixes the layout, Cell turns a row and cell into an
 * address, and Set and Get read the marker there to choose between page and map.
 */
#include "platform/data/firebird/RowStore.h"

#include <algorithm>
#include <cstring>

namespace platform::data::firebird {

RowStore::RowStore(const std::vector<size_t>& cellBytes) {
  for (size_t bytes : cellBytes) {
    const size_t size = std::min(bytes, kInlineBytes);
    offsets_.push_back(rowBytes_);
    sizes_.push_back(size);
    rowBytes_ += 1 + size;
  }
  // Both minimums of 1 prevent a division by zero, for no cells and for a row larger than a page.
  // Cells of 4 and 100 bytes give sizes 4 and 64, offsets 0 and 5, and 70 bytes a row.
  rowBytes_ = std::max<size_t>(rowBytes_, 1);
  rowsPerPage_ = std::max<size_t>(kPageBytes / rowBytes_, 1);
}

uint8_t* RowStore::Cell(size_t row, size_t cell) const {
  return pages_[row / rowsPerPage_].get() + (row % rowsPerPage_) * rowBytes_ + offsets_[cell];
}

size_t RowStore::Append() {
  if (count_ % rowsPerPage_ == 0) pages_.emplace_back(new uint8_t[rowsPerPage_ * rowBytes_]);
  const size_t row = count_++;
  // New pages are uninitialised, and Set reads the marker before writing.
  for (size_t c = 0; c < sizes_.size(); ++c) *Cell(row, c) = kNull;
  gone_.push_back(false);
  return row;
}

void RowStore::Set(size_t row, size_t cell, std::optional<std::string_view> value) {
  uint8_t* p = Cell(row, cell);
  const size_t key = row * sizes_.size() + cell;
  if (*p == kAside) aside_.erase(key);
  if (!value) {
    *p = kNull;
  } else if (value->size() <= sizes_[cell]) {
    *p = static_cast<uint8_t>(value->size());
    std::memcpy(p + 1, value->data(), value->size());
  } else {
    *p = kAside;
    aside_[key].assign(value->data(), value->size());
  }
}

std::optional<std::string_view> RowStore::Get(size_t row, size_t cell) const {
  const uint8_t* p = Cell(row, cell);
  if (*p == kNull) return std::nullopt;
  if (*p == kAside) return std::string_view(aside_.at(row * sizes_.size() + cell));
  return std::string_view(reinterpret_cast<const char*>(p + 1), *p);
}

}  // namespace platform::data::firebird
