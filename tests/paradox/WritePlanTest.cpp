// Planning a write: which bytes go where, before anything is written.

#include "platform/data/paradox/WritePlan.h"

#include <gtest/gtest.h>

#include "platform/data/Errors.h"

namespace {

namespace paradox = platform::data::paradox;
using platform::data::EDBEngineError;
using platform::data::RowValues;

// A 12-byte record: Nome in bytes 0 to 9, Tipo in byte 10, N in byte 11. N is there to be refused,
// as it isn't an Alpha.
paradox::TableHeader TwoAlphas() {
  paradox::TableHeader h;
  h.recordSize = 12;
  h.fields = {{"Nome", paradox::kAlpha, 10, 0}, {"Tipo", paradox::kAlpha, 1, 10},
              {"N", paradox::kShort, 1, 11}};
  return h;
}

// presented holds the values as they were read and values the ones to store, both in the order of
// the field indexes passed to PlanWrite. Each pair in want is a file offset and the bytes for it.
struct Case {
  const char* why;
  RowValues presented;
  RowValues values;
  std::vector<std::pair<uint64_t, std::string>> want;
};

// The record starts at offset 1000, so Tipo's patch goes to 1000 + 10 = 1010. A patch covers its
// whole column: "abcd" is followed by six zeros, so nothing of a longer old text stays behind. No
// value becomes all zeros, and an unchanged field gets no patch.
TEST(ParadoxWritePlan, WritesOnlyChangedFieldsZeroPadded) {
  const Case cases[] = {
      {"nothing changed", {"abc", "F"}, {"abc", "F"}, {}},
      {"one field", {"abc", "F"}, {"abcd", "F"}, {{1000, std::string("abcd\0\0\0\0\0\0", 10)}}},
      {"both", {"abc", std::nullopt}, {"x", "J"}, {{1000, std::string("x\0\0\0\0\0\0\0\0\0", 10)}, {1010, "J"}}},
      {"to no value", {"abc", "F"}, {"abc", std::nullopt}, {{1010, std::string(1, '\0')}}},
      {"the whole column", {"abc", "F"}, {"0123456789", "F"}, {{1000, "0123456789"}}},
  };
  const paradox::TableHeader h = TwoAlphas();
  for (const Case& c : cases) {
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const paradox::Patch& p : paradox::PlanWrite(h, 1000, {0, 1}, c.presented, c.values))
      got.emplace_back(p.offset, p.bytes);
    EXPECT_EQ(got, c.want) << c.why;
  }
}

TEST(ParadoxWritePlan, RefusesWhatDoesNotFitBeforePlanningAnything) {
  const paradox::TableHeader h = TwoAlphas();
  try {
    // The fields are given in the order Tipo, Nome. "J" fits, but the 11 characters for Nome don't
    // fit its 10, and the exception means the caller gets no patch for Tipo either.
    paradox::PlanWrite(h, 0, {1, 0}, {"F", "abc"}, {"J", "01234567890"});
    ADD_FAILURE() << "planned";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), platform::data::ErrorCategory::ValueTooLong);
    EXPECT_EQ(std::string(e.what()), platform::data::ValueTooLongText("Nome", 11, 10));
  }
  // Field 2 is the Short, which is refused whatever the length of the text.
  EXPECT_THROW(paradox::PlanWrite(h, 0, {2}, {"1"}, {"2"}), EDBEngineError) << "not an Alpha";
}

TEST(ParadoxWritePlan, DecodesTheTextUpToTheFirstNul) {
  const struct {
    std::string bytes;
    platform::data::FieldValue want;
  } cases[] = {
      {std::string("\0\0\0", 3), std::nullopt},
      {std::string("ab\0", 3), "ab"},
      {"abc", "abc"},
      {std::string("ab\0c", 4), "ab"},
      {std::string("\0c", 2), std::nullopt},  // a value ends at its first NUL
  };
  for (const auto& c : cases)
    EXPECT_EQ(paradox::DecodeAlpha(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.want);
  // Columns longer than a word: the first NUL at every place, among bytes
  // that look like a NUL to a careless word test (0x01, 0x80, 0xFF).
  for (const char fill : {'a', '\x01', '\x80', '\xFF'})
    for (size_t length = 1; length <= 25; ++length)
      for (size_t nul = 0; nul <= length; ++nul) {
        std::string bytes(length, fill);
        // nul == length stands for a column filled to its end, with no NUL at all.
        if (nul < length) bytes[nul] = '\0';
        // A second NUL right after the first shows up a decoder that finds a later one. With
        // length 9 and nul 7, bytes 7 and 8 are both zero and the value must be 7 characters long.
        if (nul + 1 < length) bytes[nul + 1] = '\0';
        const platform::data::FieldValue want =
            nul == 0 ? std::nullopt : platform::data::FieldValue(std::string(nul, fill));
        EXPECT_EQ(paradox::DecodeAlpha(reinterpret_cast<const uint8_t*>(bytes.data()), length), want)
            << length << " bytes, NUL at " << nul;
      }
}

TEST(ParadoxWritePlan, ComparesAndDecodesInPlaceAsDecodeAlphaDoes) {
  const std::string bytesCases[] = {std::string("\0\0\0", 3), std::string("ab\0", 3), "abc",
                                    std::string("ab\0c", 4), std::string("\0c", 2)};
  // These include values that no column decodes to: "" differs from no value, and "ab" followed by
  // a NUL differs from "ab". HoldsAlpha must say false for them even where the raw bytes match.
  const platform::data::FieldValue values[] = {std::nullopt, "", "ab", "abc", std::string("ab\0", 3),
                                               std::string("ab\0c", 4), "a", "abcd"};
  for (const std::string& bytes : bytesCases) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const platform::data::FieldValue decoded = paradox::DecodeAlpha(p, bytes.size());
    for (const platform::data::FieldValue& value : values) {
      EXPECT_EQ(paradox::HoldsAlpha(p, bytes.size(), value), decoded == value)
          << "bytes of " << bytes.size() << ", value " << value.value_or("(none)");
      // Decoding into a string that held something else gives the same value.
      platform::data::FieldValue into = value;
      // The target starts as each of the values in turn, among them no value and the longer
      // "abcd", so leftover characters or a stale empty state would show.
      paradox::DecodeAlphaInto(p, bytes.size(), into);
      EXPECT_EQ(into, decoded);
    }
  }
}

}  // namespace
