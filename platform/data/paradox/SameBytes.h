#pragma once
// Equality of short byte ranges (a column, a record's fields), inline: the
// cursor compares a few per row, where a call to memcmp costs more than the
// comparison.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::data::paradox {

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  for (; n >= 8; a += 8, b += 8, n -= 8) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n > 0; --n)
    if (*a++ != *b++) return false;
  return true;
}

}  // namespace platform::data::paradox
