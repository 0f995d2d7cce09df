#pragma once
// The text of an Alpha column: its bytes are the text, then zeros to the
// column's length; a value ends at its first NUL, and one that starts there
// holds none.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/data/Driver.h"
#include "platform/data/paradox/Format.h"
#include "platform/data/paradox/ShortBytes.h"

namespace platform::data::paradox {

// The text's length: up to the first NUL. The cursor asks a few times a row,
// for columns of a few to a few dozen bytes: inline, 8 bytes a step
// (AlphaTextTest checks every length and NUL place up to 25 bytes).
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

// The value stored in an Alpha column's bytes.
FieldValue DecodeAlpha(const uint8_t* bytes, size_t length);

// Whether DecodeAlpha(bytes, length) equals `value`, without building it.
// Inline, as TextLength: the cursor asks for every field a run assigns.
inline bool HoldsAlpha(const uint8_t* bytes, size_t length, const FieldValue& value) {
  const size_t text = TextLength(bytes, length);
  if (!value) return text == 0;
  // Decoded bytes are never an empty text.
  return text != 0 && text == value->size() &&
         SameBytes(bytes, reinterpret_cast<const uint8_t*>(value->data()), text);
}

[[noreturn]] void ThrowAlphaTooLong(const FieldInfo& field, size_t size);
// Throws EDBEngineError(ValueTooLong) when `value` does not fit the column:
// a value is never cut.
inline void CheckAlphaFits(const FieldInfo& field, const FieldValue& value) {
  if (value && value->size() > field.length) ThrowAlphaTooLong(field, value->size());
}

// The stored bytes of a value that fits, into the column's `length` bytes at
// `to`; never a byte past them, whatever the value.
inline void PutAlpha(uint8_t* to, size_t length, const FieldValue& value) {
  const size_t text = value ? std::min(value->size(), length) : 0;
  if (text != 0) CopyShort(to, reinterpret_cast<const uint8_t*>(value->data()), text);
  ZeroShort(to + text, length - text);
}

}  // namespace platform::data::paradox
