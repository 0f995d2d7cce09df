#include "platform/data/odbc/RowStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/data/Errors.h"

namespace platform::data::odbc {

namespace {

size_t VarintSize(uint64_t n) {
  size_t size = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++size;
  }
  return size;
}

uint8_t* PutVarint(uint8_t* at, uint64_t n) {
  while (n >= 0x80) {
    *at++ = static_cast<uint8_t>(n | 0x80);
    n >>= 7;
  }
  *at++ = static_cast<uint8_t>(n);
  return at;
}

const uint8_t* GetVarint(const uint8_t* at, uint64_t& n) {
  n = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    n |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return at;
  }
}

uint64_t Code(const ValueView& v) { return v ? v->size() + 1 : 0; }

}  // namespace

uint8_t* RowStore::Reserve(size_t bytes, uint32_t& position) {
  if (blocks_.empty() || capacity_ - used_ < bytes) {
    if (blocks_.size() == kMaxBlocks)
      throw EDBEngineError(ErrorCategory::General,
                           "The table is too large to read: its rows need more than 4 GiB");
    // A row larger than a block gets a block of its own size.
    capacity_ = std::max(kBlockBytes, bytes);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(capacity_));
    used_ = 0;
  }
  // A block's rows start below kBlockBytes: an oversized block holds one row, at 0.
  position = static_cast<uint32_t>((blocks_.size() - 1) << kOffsetBits | used_);
  uint8_t* at = blocks_.back().get() + used_;
  used_ += bytes;
  return at;
}

uint32_t RowStore::Put(const ValueView* values) {
  size_t bytes = 0;
  for (size_t i = 0; i < valuesPerRow_; ++i) {
    const uint64_t code = Code(values[i]);
    bytes += VarintSize(code) + (values[i] ? values[i]->size() : 0);
  }
  uint32_t position = 0;
  uint8_t* at = Reserve(bytes, position);
  for (size_t i = 0; i < valuesPerRow_; ++i) {
    at = PutVarint(at, Code(values[i]));
    if (values[i] && !values[i]->empty()) {
      std::memcpy(at, values[i]->data(), values[i]->size());
      at += values[i]->size();
    }
  }
  return position;
}

void RowStore::Append(const ValueView* values) { rows_.push_back(Put(values)); }

void RowStore::Replace(size_t row, const RowValues& values) {
  if (values.size() != valuesPerRow_) throw std::logic_error("RowStore: a row of the wrong size");
  const std::vector<ValueView> views(values.begin(), values.end());
  rows_[row] = Put(views.data());
}

const uint8_t* RowStore::Start(size_t row) const {
  const uint32_t position = rows_[row];
  return blocks_[position >> kOffsetBits].get() + (position & (kBlockBytes - 1));
}

bool RowStore::Holds(size_t row, const RowValues& values) const {
  const uint8_t* at = Start(row);
  for (const FieldValue& v : values) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    if (code != Code(v ? ValueView(*v) : std::nullopt)) return false;
    if (code > 1 && std::memcmp(at, v->data(), code - 1) != 0) return false;
    at += code > 0 ? code - 1 : 0;
  }
  return true;
}

RowValues RowStore::Row(size_t row) const {
  const uint8_t* at = Start(row);
  RowValues values(valuesPerRow_);
  for (FieldValue& v : values) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    if (code == 0) continue;
    v.emplace(reinterpret_cast<const char*>(at), code - 1);
    at += code - 1;
  }
  return values;
}

}  // namespace platform::data::odbc
