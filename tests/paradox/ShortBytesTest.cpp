// The cursor's inline copies and comparisons of a few bytes: every length up
// to 40 (past each word size and the long-column fallback), every place of a
// difference, and nothing touched outside the range.

#include "platform/data/paradox/ShortBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

namespace paradox = platform::data::paradox;

constexpr size_t kLongest = 40;
constexpr size_t kGuard = 8;  // bytes either side that must stay as they are

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
  return bytes;
}

TEST(ParadoxShortBytes, CopiesAndZeroesExactlyTheRange) {
  for (size_t n = 0; n <= kLongest; ++n) {
    const std::vector<uint8_t> from = Pattern(n + 2 * kGuard, 1);
    std::vector<uint8_t> to = Pattern(n + 2 * kGuard, 101);
    std::vector<uint8_t> want = to;
    std::copy(from.begin() + kGuard, from.begin() + kGuard + static_cast<long>(n), want.begin() + kGuard);
    paradox::CopyShort(to.data() + kGuard, from.data() + kGuard, n);
    EXPECT_EQ(to, want) << n << " bytes copied";

    std::fill(want.begin() + kGuard, want.begin() + kGuard + static_cast<long>(n), uint8_t{0});
    paradox::ZeroShort(to.data() + kGuard, n);
    EXPECT_EQ(to, want) << n << " bytes zeroed";
  }
}

TEST(ParadoxShortBytes, FindsADifferenceAtEveryPlace) {
  for (size_t n = 0; n <= kLongest; ++n) {
    const std::vector<uint8_t> a = Pattern(n + 2 * kGuard, 7);
    std::vector<uint8_t> b = a;
    // Bytes outside the range differ: they must not count.
    for (size_t i = 0; i < kGuard; ++i) {
      b[i] ^= 0xFF;
      b[kGuard + n + i] ^= 0xFF;
    }
    EXPECT_TRUE(paradox::SameBytes(a.data() + kGuard, b.data() + kGuard, n)) << n << " bytes";
    for (size_t at = 0; at < n; ++at)
      for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
        std::vector<uint8_t> c = b;
        c[kGuard + at] ^= flip;
        EXPECT_FALSE(paradox::SameBytes(a.data() + kGuard, c.data() + kGuard, n))
            << n << " bytes, differing at " << at;
      }
  }
}

}  // namespace
