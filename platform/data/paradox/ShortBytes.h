#pragma once
// Equality, copies and zeroing of short byte ranges (a column, a record's
// fields), inline: the cursor makes a few of each per row, where a call to
// memcmp, memcpy or memset costs more than the bytes it moves. ShortBytesTest
// checks every length up to 40 and every place of a difference.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::data::paradox {

inline bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  // 8 bytes a step and the last step overlapping, as CopyShort.
  if (n >= 8) {
    uint64_t x, y;
    for (size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    std::memcpy(&x, a + n - 8, 8);
    std::memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x, y, z, w;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&z, a + n - 4, 4);
    std::memcpy(&w, b + n - 4, 4);
    return ((x ^ y) | (z ^ w)) == 0;
  }
  for (; n > 0; --n)
    if (*a++ != *b++) return false;
  return true;
}

// Copies a short byte range (a column) inline, in 8-, 4- or 2-byte moves that
// overlap at the end: the cursor copies a few per row, where a call to memcpy
// costs more than the copy. No loops: the compiler makes a copying loop a
// `rep movs` or a memcpy call, which cost more than these few moves.
inline void CopyShort(uint8_t* to, const uint8_t* from, size_t n) {
  if (n > 32) {
    std::memcpy(to, from, n);  // a long column
    return;
  }
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + 8, from + 8, 8);
      std::memcpy(to + n - 16, from + n - 16, 8);
    }
    std::memcpy(to + n - 8, from + n - 8, 8);
    if (n <= 16) std::memcpy(to, from, 8);
    return;
  }
  if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
    return;
  }
  if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// Zeroes a short byte range inline, as CopyShort copies.
inline void ZeroShort(uint8_t* to, size_t n) {
  if (n > 32) {
    std::memset(to, 0, n);
    return;
  }
  constexpr uint8_t kZeros[32] = {};
  CopyShort(to, kZeros, n);
}

}  // namespace platform::data::paradox
