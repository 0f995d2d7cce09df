#include "platform/data/paradox/RowOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>

namespace platform::data::paradox {

namespace {

constexpr size_t kPrefix = 8;

// Whether a's bytes sort at or before b's; inline, 8 bytes a step: asked once
// a row at open, where a call to memcmp costs more than the comparison.
bool NotAfter(const uint8_t* a, const uint8_t* b, size_t n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
  }
  return n == 0 || std::memcmp(a, b, n) <= 0;
}

}  // namespace

std::vector<uint32_t> OrderByKey(const uint8_t* base, size_t stride, size_t length, size_t count) {
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0u);
  if (count < 2 || length == 0) return order;
  // Tables kept in the key's order (a primary key's) need no sorting.
  bool ordered = true;
  for (size_t i = 1; i < count && ordered; ++i)
    ordered = NotAfter(base + (i - 1) * stride, base + i * stride, length);
  if (ordered) return order;

  // A stable radix sort on the key's first bytes, least significant byte
  // first: each pass keeps the order of equal bytes, so rows with equal keys
  // stay in the order they were read. A pass where every row has the same
  // byte changes nothing and is skipped. The first bytes are gathered once,
  // in read order, as numbers that compare as the bytes do: each pass then
  // reads them from one dense array, not from the rows spread over the arena.
  const size_t prefix = std::min(length, kPrefix);
  std::vector<uint64_t> keys(count);
  for (size_t i = 0; i < count; ++i) {
    uint64_t key = 0;
    std::memcpy(&key, base + i * stride, prefix);
    if constexpr (std::endian::native == std::endian::little) key = __builtin_bswap64(key);
    keys[i] = key;
  }
  std::vector<uint32_t> other(count);
  for (size_t pos = prefix; pos-- > 0;) {
    const unsigned shift = static_cast<unsigned>(56 - 8 * pos);
    std::array<size_t, 257> start{};
    for (const uint64_t key : keys) ++start[(key >> shift & 0xFF) + 1u];
    if (std::find(start.begin() + 1, start.end(), count) != start.end()) continue;
    for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const uint32_t row : order) other[start[keys[row] >> shift & 0xFF]++] = row;
    order.swap(other);
  }
  if (length <= kPrefix) return order;

  // Longer keys: rows whose first bytes tie are ordered by the rest, stably.
  const auto tail = [&](uint32_t row) { return base + row * stride + kPrefix; };
  for (size_t i = 0; i < count;) {
    size_t end = i + 1;
    while (end < count && keys[order[i]] == keys[order[end]]) ++end;
    if (end - i > 1)
      std::stable_sort(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(end),
                       [&](uint32_t a, uint32_t b) { return std::memcmp(tail(a), tail(b), length - kPrefix) < 0; });
    i = end;
  }
  return order;
}

}  // namespace platform::data::paradox
