// The cursor's order: ascending by the key's bytes, equal keys in the order
// read, whatever the key's length and the rows' first order.

#include "platform/data/paradox/RowOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

namespace paradox = platform::data::paradox;

// What the order must be: a stable sort comparing the keys with memcmp.
std::vector<uint32_t> Reference(const std::vector<std::string>& keys) {
  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(keys[a].data(), keys[b].data(), keys[a].size()) < 0;
  });
  return order;
}

TEST(ParadoxRowOrder, SortsByTheKeyBytesKeepingTiesInReadOrder) {
  struct Case {
    const char* why;
    std::vector<std::string> keys;  // all of one length
  };
  const Case cases[] = {
      {"one row", {"b"}},
      {"already in order", {"a1", "a2", "b0", "b0", "c9"}},
      {"reversed", {"d", "c", "b", "a"}},
      {"ties keep the order read", {"bb", "aa", "bb", "aa", "bb"}},
      {"a byte above 127 sorts after ASCII", {"\xC7z", "Az", "\x80z", "zz"}},
      {"NUL bytes", {std::string("a\0", 2), std::string("\0b", 2), std::string("\0\0", 2)}},
      {"eight bytes", {"00000010", "00000002", "00000001", "00000010", "10000000"}},
      {"longer keys tie in their first eight bytes",
       {"ABCDEFGH-3", "ABCDEFGH-1", "ABCDEFGH-2", "ABCDEFGA-9", "ABCDEFGH-1"}},
      {"longer keys differ early", {"Z123456789012", "A123456789012", "M123456789012"}},
  };
  for (const Case& c : cases) {
    const size_t length = c.keys[0].size();
    // The keys sit in rows wider than they are, as the cursor's arena holds them.
    const size_t stride = length + 3;
    std::vector<uint8_t> rows(c.keys.size() * stride, 0xEE);
    for (size_t i = 0; i < c.keys.size(); ++i) std::memcpy(&rows[i * stride + 1], c.keys[i].data(), length);
    EXPECT_EQ(paradox::OrderByKey(rows.data() + 1, stride, length, c.keys.size()), Reference(c.keys))
        << c.why;
  }
}

TEST(ParadoxRowOrder, ManyRowsInEveryOrder) {
  // Enough rows for every byte of the key to matter, in a scrambled order.
  for (const size_t length : {3u, 8u, 12u}) {
    std::vector<std::string> keys;
    uint64_t h = 12345;
    for (int i = 0; i < 5000; ++i) {
      std::string key(length, ' ');
      for (char& ch : key) {
        h = h * 6364136223846793005u + 1442695040888963407u;
        ch = static_cast<char>('0' + (h >> 60) % 4);  // few values: many ties
      }
      keys.push_back(key);
    }
    std::vector<uint8_t> rows;
    for (const std::string& k : keys) rows.insert(rows.end(), k.begin(), k.end());
    EXPECT_EQ(paradox::OrderByKey(rows.data(), length, length, keys.size()), Reference(keys))
        << length << " bytes";
  }
}

}  // namespace
