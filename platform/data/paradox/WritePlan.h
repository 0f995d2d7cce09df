#pragma once
// Planning an in-place update of one record: which bytes go where. Pure: it
// reads nothing and writes nothing, so it can be checked on its own.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/paradox/Format.h"
#include "platform/data/paradox/SameBytes.h"

namespace platform::data::paradox {

struct Patch {
  uint64_t offset;    // in the file
  std::string bytes;  // the whole field, zero-padded
};

// The stored bytes of an Alpha value: the text, then zeros to the column's
// length; no value is all zeros. A text longer than the column is an
// EDBEngineError(ValueTooLong), never cut.
std::string EncodeAlpha(const FieldInfo& field, const FieldValue& value);

// The text's length: up to the first NUL. Columns are short and a run asks
// a few times a row: inline, looking at 8 bytes a step.
inline size_t TextLength(const uint8_t* bytes, size_t length) {
  size_t n = 0;
  if constexpr (std::endian::native == std::endian::little) {
    if (length >= 8) {
      // The lowest set bit marks the first NUL byte (higher ones may be false).
      const auto firstNul = [](uint64_t word) { return (word - 0x0101010101010101u) & ~word & 0x8080808080808080u; };
      for (; n + 8 <= length; n += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + n, 8);
        if (const uint64_t nul = firstNul(word)) return n + static_cast<size_t>(std::countr_zero(nul) / 8);
      }
      if (n == length) return n;
      // The rest as the last 8 bytes, overlapping bytes known not to be NUL.
      uint64_t word;
      std::memcpy(&word, bytes + length - 8, 8);
      if (const uint64_t nul = firstNul(word)) return length - 8 + static_cast<size_t>(std::countr_zero(nul) / 8);
      return length;
    }
  }
  while (n < length && bytes[n] != 0) ++n;
  return n;
}

// The value stored in an Alpha column's bytes: the text up to the first NUL;
// none when that is empty.
FieldValue DecodeAlpha(const uint8_t* bytes, size_t length);

// The same into `value`, reusing its string.
inline void DecodeAlphaInto(const uint8_t* bytes, size_t length, FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  // A value ends at its first NUL: one that starts there holds none, whatever
  // bytes follow.
  if (text == 0) {
    value.reset();
    return;
  }
  const char* chars = reinterpret_cast<const char*>(bytes);
  if (!value) {
    value.emplace(chars, text);
    return;
  }
  std::string& s = *value;
  if (text <= s.size()) {
    // A cursor reads a column's values into the same string row after row:
    // cut to length (no fill), then the bytes inline, no call to memcpy.
    s.resize(text);
    CopyShort(reinterpret_cast<uint8_t*>(s.data()), bytes, text);
  } else {
    s.assign(chars, text);
  }
}

// The stored bytes of a value that fits, into the column's `length` bytes at
// `to`: the text, then zeros. Inline: the cursor puts one per changed field.
inline void PutAlpha(uint8_t* to, size_t length, const FieldValue& value) {
  static constexpr uint8_t kZeros[256] = {};  // an Alpha column is at most 255 bytes
  // Zeros over the column, then the text over them, both inline.
  if (length <= sizeof kZeros) CopyShort(to, kZeros, length);
  else std::memset(to, 0, length);
  if (value) CopyShort(to, reinterpret_cast<const uint8_t*>(value->data()), value->size());
}

// Whether DecodeAlpha(bytes, length) equals `value`, without building it.
inline bool HoldsAlpha(const uint8_t* bytes, size_t length, const FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  if (!value) return text == 0;
  // Decoded bytes are never an empty text.
  return text != 0 && text == value->size() &&
         SameBytes(bytes, reinterpret_cast<const uint8_t*>(value->data()), text);
}
// Throws EDBEngineError(ValueTooLong) when `value` does not fit the column.
void CheckAlphaFits(const FieldInfo& field, const FieldValue& value);
// Appends the column's stored bytes for a value that fits: the text, then zeros.
void AppendAlpha(const FieldInfo& field, const FieldValue& value, std::string& out);

// Patches for the record at `recordOffset` so that column columns[j] holds
// values[j]. Only values that differ from presented[j] are written. Every
// value is checked before any patch is made: on error, nothing is planned.
std::vector<Patch> PlanWrite(const TableHeader& header, uint64_t recordOffset,
                             const std::vector<size_t>& columns, const RowValues& presented,
                             const RowValues& values);

}  // namespace platform::data::paradox
