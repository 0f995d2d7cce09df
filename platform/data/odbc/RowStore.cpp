/*
 * Packs rows into large blocks of bytes and finds each again through a 32-bit position in rows_.
 * New bytes come from Reserve at the end of the current block, and Release counts what a row gives
 * up. Across the blocks other than the current one, unused_ stays the sum of size minus live; when
 * it reaches reclaimAt_, Replace has Reclaim move rows out of sparsely used blocks. Since values
 * have no index, readers walk a row from its start, length by length.
 */
#include "platform/data/odbc/RowStore.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/data/Errors.h"

namespace platform::data::odbc {

namespace {

// Must agree with PutVarint byte for byte, as rows are written into exactly the space counted
// here. Each byte takes 7 bits: 127 needs one byte, 128 two.
size_t VarintSize(uint64_t n) {
  size_t size = 1;
  while (n >= 0x80) {
    n >>= 7;
    ++size;
  }
  return size;
}

// Writes the low 7 bits first, with the high bit set while more bytes follow: 300 becomes 0xAC
// 0x02.
uint8_t* PutVarint(uint8_t* at, uint64_t n) {
  while (n >= 0x80) {
    *at++ = static_cast<uint8_t>(n | 0x80);
    n >>= 7;
  }
  *at++ = static_cast<uint8_t>(n);
  return at;
}

// Returns the byte after the number. There is no end check, so `at` must stand where PutVarint
// began.
const uint8_t* GetVarint(const uint8_t* at, uint64_t& n) {
  n = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    n |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return at;
  }
}

// An empty value gives 1, which keeps it distinct from no value.
uint64_t Code(const ValueView& v) { return v ? v->size() + 1 : 0; }

}  // namespace

// Position 0x00300010 is block 3, offset 16.
uint8_t* RowStore::At(uint32_t position) const {
  return blocks_[position >> kOffsetBits].bytes.get() + (position & (kBlockBytes - 1));
}

// Returns `bytes` contiguous bytes, as a row never spans two blocks. blocks_ may grow here, which
// makes Block references stale, but the bytes themselves stay where they are.
uint8_t* RowStore::Reserve(size_t bytes, uint32_t& position) {
  if (blocks_.empty() || blocks_[current_].size - used_ < bytes) {
    // The current block's waste isn't in unused_ until the block is left; its dead rows and its
    // unfilled tail are added here together.
    if (!blocks_.empty()) unused_ += blocks_[current_].size - blocks_[current_].live;
    if (free_.empty()) {
      if (blocks_.size() == kMaxBlocks)
        throw EDBEngineError(ErrorCategory::General,
                             "The table is too large to read: its rows need more than 4 GiB");
      free_.push_back(static_cast<uint32_t>(blocks_.size()));
      blocks_.emplace_back();
    }
    current_ = free_.back();
    free_.pop_back();
    Block& block = blocks_[current_];
    // A row larger than a block gets a block of its own size.
    block.size = std::max(kBlockBytes, bytes);
    // The bytes start uninitialized, so whoever reserves them must write them all.
    block.bytes = std::make_unique_for_overwrite<uint8_t[]>(block.size);
    block.live = 0;
    used_ = 0;
  }
  // A block's rows start below kBlockBytes: an oversized block holds one row, at 0.
  position = static_cast<uint32_t>(current_ << kOffsetBits | used_);
  uint8_t* at = blocks_[current_].bytes.get() + used_;
  used_ += bytes;
  blocks_[current_].live += bytes;
  return at;
}

void RowStore::Release(uint32_t position, size_t bytes) {
  const size_t b = position >> kOffsetBits;
  Block& block = blocks_[b];
  block.live -= bytes;
  // Reserve counts the current block's waste when it leaves the block; counting it here too would
  // add it twice.
  if (b == current_) return;
  unused_ += bytes;
  if (block.live == 0) {
    // With no live rows the whole block had been counted as unused, so its full size comes off as
    // its memory is freed.
    unused_ -= block.size;
    block.bytes.reset();
    block.size = 0;
    free_.push_back(static_cast<uint32_t>(b));
  }
}

// Moves the rows of the blocks at most half in use to the end and gives those
// blocks back. Rows are written about in the order they were read, so the
// blocks read first empty first.
void RowStore::Reclaim() {
  std::vector<bool> moving(blocks_.size(), false);
  bool any = false;
  // The current block is left out, as rows are being appended to it. Of 1,048,576 bytes, a block
  // with 500,000 live is emptied and one with 600,000 stays.
  for (size_t b = 0; b < blocks_.size(); ++b)
    if (b != current_ && blocks_[b].bytes && blocks_[b].live * 2 <= blocks_[b].size)
      any = moving[b] = true;
  if (any)
    for (uint32_t& position : rows_) {
      const size_t b = position >> kOffsetBits;
      // Reserve may add blocks during the loop; those have no entry in `moving` and hold only rows
      // already moved.
      if (b >= moving.size() || !moving[b]) continue;
      const uint8_t* from = At(position);
      const size_t bytes = StoredBytes(from);
      uint32_t moved = 0;
      // The copy must come before Release, which frees the old block once its last row has left.
      std::memcpy(Reserve(bytes, moved), from, bytes);
      Release(position, bytes);
      position = moved;
    }
  // Next time once as much again is left behind.
  reclaimAt_ = unused_ + std::max(kReclaimBytes, BlockBytes() / 8);
}

size_t RowStore::BlockBytes() const {
  size_t bytes = 0;
  for (const Block& b : blocks_) bytes += b.size;
  return bytes;
}

// With a 6-byte tag, the value "abc" and a missing value take 6 + (1 + 3) + 1 = 11 bytes.
size_t RowStore::Bytes(const ValueView* values) const {
  size_t bytes = tagBytes_;
  for (size_t i = 0; i < valuesPerRow_; ++i)
    bytes += VarintSize(Code(values[i])) + (values[i] ? values[i]->size() : 0);
  return bytes;
}

// A row's size isn't stored, so it is found by walking the lengths. Bytes left behind by a shorter
// replacement are not included; they were released then.
size_t RowStore::StoredBytes(const uint8_t* start) const {
  const uint8_t* at = start + tagBytes_;
  for (size_t i = 0; i < valuesPerRow_; ++i) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    at += code > 0 ? code - 1 : 0;
  }
  return static_cast<size_t>(at - start);
}

namespace {

uint8_t* PutValues(uint8_t* at, const ValueView* values, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    at = PutVarint(at, Code(values[i]));
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (values[i] && !values[i]->empty()) {
      std::memcpy(at, values[i]->data(), values[i]->size());
      at += values[i]->size();
    }
  }
  return at;
}

}  // namespace

// Leaves rows_ to the caller, so a row that can't be stored changes no existing position.
uint32_t RowStore::Put(const ValueView* values, const uint8_t* tag) {
  uint32_t position = 0;
  uint8_t* at = Reserve(Bytes(values), position);
  if (tag) std::memcpy(at, tag, tagBytes_);
  else std::memset(at, 0, tagBytes_);
  PutValues(at + tagBytes_, values, valuesPerRow_);
  return position;
}

void RowStore::Append(const ValueView* values, const uint8_t* tag) { rows_.push_back(Put(values, tag)); }

void RowStore::Replace(size_t row, const RowValues& values, const uint8_t* tag) {
  // Checked here because the overload taking views gets a bare pointer and can't tell how many
  // there are.
  if (values.size() != valuesPerRow_) throw std::logic_error("RowStore: a row of the wrong size");
  const std::vector<ValueView> views(values.begin(), values.end());
  Replace(row, views.data(), tag);
}

// Overwrites the row in place when the new bytes fit, which is why the views must not point into
// this store. Reclaim may run at the end and move other rows, so it ends their views too.
void RowStore::Replace(size_t row, const ValueView* views, const uint8_t* tag) {
  const uint32_t position = rows_[row];
  uint8_t* start = At(position);
  const size_t old = StoredBytes(start), bytes = Bytes(views);
  if (bytes <= old) {
    // In its place; the bytes after it are left behind.
    if (tag) std::memcpy(start, tag, tagBytes_);
    PutValues(start + tagBytes_, views, valuesPerRow_);
    // A row going from 40 to 30 bytes gives up 10.
    if (bytes < old) Release(position, old - bytes);
  } else {
    std::vector<uint8_t> kept;
    // Put would write zeros for a missing tag, so the old one is passed on.
    if (!tag) {
      kept.assign(start, start + tagBytes_);
      tag = kept.data();
    }
    // The old bytes are released only after the new ones are stored: if Put throws, the row keeps
    // its former values.
    rows_[row] = Put(views, tag);
    Release(position, old);
  }
  if (unused_ >= reclaimAt_) Reclaim();
}

const uint8_t* RowStore::Start(size_t row) const { return At(rows_[row]); }

// Compares a prefix of the row; `values` must not hold more than valuesPerRow_ entries.
bool RowStore::Holds(size_t row, const RowValues& values) const {
  const uint8_t* at = Start(row) + tagBytes_;
  for (const FieldValue& v : values) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    // Equal codes mean both are missing or both have the same length, so `v` can be dereferenced
    // below when the code exceeds 1.
    if (code != Code(v ? ValueView(*v) : std::nullopt)) return false;
    if (code > 1 && std::memcmp(at, v->data(), code - 1) != 0) return false;
    at += code > 0 ? code - 1 : 0;
  }
  return true;
}

// Skips over the values before the wanted one, so later columns cost more. `value` must be below
// valuesPerRow_, as nothing else ends the loop.
ValueView RowStore::Value(size_t row, size_t value) const {
  const uint8_t* at = Start(row) + tagBytes_;
  for (size_t i = 0;; ++i) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    if (i == value) {
      if (code == 0) return std::nullopt;
      return std::string_view(reinterpret_cast<const char*>(at), code - 1);
    }
    at += code > 0 ? code - 1 : 0;
  }
}

// Takes one pass for the whole row, where calling Value per column would start over each time.
void RowStore::Views(size_t row, ValueView* values) const {
  const uint8_t* at = Start(row) + tagBytes_;
  for (size_t i = 0; i < valuesPerRow_; ++i) {
    uint64_t code = 0;
    at = GetVarint(at, code);
    if (code == 0) {
      values[i] = std::nullopt;
      continue;
    }
    values[i] = std::string_view(reinterpret_cast<const char*>(at), code - 1);
    at += code - 1;
  }
}

// Copies the bytes, so the result stays valid after a Replace.
RowValues RowStore::Row(size_t row) const {
  const uint8_t* at = Start(row) + tagBytes_;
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
