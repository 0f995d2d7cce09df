// The cursor's row store gives back every value as it was put in: no value
// and the empty value apart, lengths on both sides of a length byte, a row
// larger than a block of the arena, and a row given new values; a row's tag
// stays with it; the space rows leave behind is given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/data/odbc/RowStore.h"

namespace odbctest {
namespace {

using platform::data::FieldValue;
using platform::data::RowValues;
using platform::data::odbc::RowStore;
using platform::data::ValueView;

struct Case {
  const char* name;
  RowValues values;
};

const Case kCases[] = {
    {"NoValueAndEmpty", {std::nullopt, std::string(), std::string("x")}},
    {"LengthsAroundOneLengthByte", {std::string(126, 'a'), std::string(127, 'b'), std::string(128, 'c')}},
    {"ZeroBytesInside", {std::string("a\0b", 3), std::nullopt, std::string(1, '\0')}},
    {"LargerThanABlock", {std::string((1 << 20) + 5, 'z'), std::string("after"), std::nullopt}},
};

RowStore Filled(size_t rows, const RowValues& values) {
  RowStore store(values.size());
  const std::vector<ValueView> views(values.begin(), values.end());
  for (size_t i = 0; i < rows; ++i) store.Append(views.data());
  return store;
}

TEST(RowStore, GivesBackWhatWasPutIn) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const RowStore store = Filled(3, c.values);
    ASSERT_EQ(store.Size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
      EXPECT_EQ(store.Row(r), c.values);
      EXPECT_TRUE(store.Holds(r, c.values));
      for (size_t i = 0; i < c.values.size(); ++i)
        EXPECT_EQ(store.Value(r, i), ValueView(c.values[i])) << "value " << i << " in place";
    }
  }
}

TEST(RowStore, ARowGivenNewValuesKeepsItsNeighbours) {
  const RowValues old = {std::string("00000001"), std::string("12345678901"), std::nullopt};
  const RowValues now = {std::string("00000001"), std::string("123.456.789-01"), std::string("F")};
  RowStore store = Filled(3, old);
  store.Replace(1, now);
  EXPECT_EQ(store.Row(0), old);
  EXPECT_EQ(store.Row(1), now);
  EXPECT_EQ(store.Row(2), old);
  EXPECT_FALSE(store.Holds(1, old));
  EXPECT_TRUE(store.Holds(1, RowValues(now.begin(), now.begin() + 2)));  // the first values only
}

TEST(RowStore, ATagStaysWithItsRowUntilGivenAnother) {
  const RowValues old = {std::string("00000001"), std::string("12345678901")};
  const std::vector<ValueView> views(old.begin(), old.end());
  RowStore store(old.size(), 6);
  for (uint8_t r = 0; r < 3; ++r) {
    const uint8_t tag[6] = {r, 1, 2, 3, 4, 5};
    store.Append(views.data(), tag);
  }
  const RowValues shorter = {std::string("00000001"), std::string("1")};
  const RowValues longer = {std::string("00000001"), std::string(200, '9')};
  store.Replace(0, shorter);  // in its place
  store.Replace(1, longer);   // elsewhere
  for (uint8_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    const uint8_t tag[6] = {r, 1, 2, 3, 4, 5};
    EXPECT_TRUE(std::equal(tag, tag + 6, store.Tag(r)));
  }
  EXPECT_EQ(store.Row(0), shorter);
  EXPECT_EQ(store.Row(1), longer);
  EXPECT_EQ(store.Row(2), old);
  const uint8_t none[6] = {};
  store.Replace(2, old, none);
  EXPECT_TRUE(std::equal(none, none + 6, store.Tag(2)));
  EXPECT_EQ(store.Row(2), old);
}

// Every row given longer values, in order, as a run writes them: the store
// stays near the size of its rows, and every row reads back as last put.
TEST(RowStore, RowsGivenLongerValuesLeaveNoLastingGarbage) {
  constexpr size_t kRows = 200000;
  const RowValues old = {std::string("00000001"), std::string("12345678901"), std::nullopt};
  RowStore store = Filled(kRows, old);
  const size_t before = store.BlockBytes();
  auto now = [](size_t r) {
    return RowValues{std::string("00000001"), std::to_string(r) + ".456.789-01", std::string("F")};
  };
  for (size_t r = 0; r < kRows; ++r)
    if (r % 4 != 3) store.Replace(r, now(r));
  for (size_t r = 0; r < kRows; ++r) ASSERT_EQ(store.Row(r), r % 4 != 3 ? now(r) : old) << r;
  // The rows now take about 1.5 times their old space; without reclaiming it
  // the store would hold 2.3 times.
  EXPECT_LT(store.BlockBytes(), before * 2);
}

TEST(RowStore, NoValueIsNotTheEmptyValue) {
  const RowStore store = Filled(1, {std::string()});
  EXPECT_FALSE(store.Holds(0, {std::nullopt}));
  EXPECT_TRUE(store.Holds(0, {std::string()}));
}

}  // namespace
}  // namespace odbctest
