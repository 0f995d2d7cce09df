#pragma once
// The cursor's order: rows sorted by the bytes of their key, ties in the
// order the rows were read (a stable sort, as memcmp compares).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::data::paradox {

// Row i's key is the `length` bytes at base + i * stride. Returns the row
// numbers 0 .. count - 1 in ascending order of their keys.
std::vector<uint32_t> OrderByKey(const uint8_t* base, size_t stride, size_t length, size_t count);

}  // namespace platform::data::paradox
