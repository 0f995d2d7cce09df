// The text of an Alpha column: encoded, decoded and compared in place.

#include "platform/data/paradox/AlphaText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/data/Errors.h"

namespace {

namespace paradox = platform::data::paradox;
using platform::data::EDBEngineError;

struct PutCase {
  const char* why;
  platform::data::FieldValue value;
  std::string want;  // the column's 10 bytes
};

TEST(ParadoxAlphaText, PutsTheTextThenZerosOverTheWholeColumn) {
  const PutCase cases[] = {
      {"a short text", "abcd", std::string("abcd\0\0\0\0\0\0", 10)},
      {"no value", std::nullopt, std::string(10, '\0')},
      {"the empty text, as no value", "", std::string(10, '\0')},
      {"the whole column", "0123456789", "0123456789"},
  };
  for (const PutCase& c : cases) {
    // Bytes on both sides of the column stay as they are.
    // (Room past them: GCC 12 warns of the inline copies' longer branches.)
    std::vector<uint8_t> bytes(48, 0xAA);
    paradox::PutAlpha(bytes.data() + 1, 10, c.value);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "\xAA" + c.want + "\xAA") << c.why;
    EXPECT_TRUE(paradox::HoldsAlpha(bytes.data() + 1, 10, c.value.value_or("").empty() ? std::nullopt : c.value))
        << c.why;
  }
}

TEST(ParadoxAlphaText, RefusesAValueLongerThanItsColumn) {
  const paradox::FieldInfo nome{"Nome", paradox::kAlpha, 10, 0};
  EXPECT_NO_THROW(paradox::CheckAlphaFits(nome, std::string(10, 'x')));
  EXPECT_NO_THROW(paradox::CheckAlphaFits(nome, std::nullopt));
  try {
    paradox::CheckAlphaFits(nome, std::string("01234567890"));
    ADD_FAILURE() << "taken";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), platform::data::ErrorCategory::ValueTooLong);
    EXPECT_EQ(std::string(e.what()), platform::data::ValueTooLongText("Nome", 11, 10));
  }
}

TEST(ParadoxAlphaText, DecodesTheTextUpToTheFirstNul) {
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
        if (nul < length) bytes[nul] = '\0';
        if (nul + 1 < length) bytes[nul + 1] = '\0';
        const platform::data::FieldValue want =
            nul == 0 ? std::nullopt : platform::data::FieldValue(std::string(nul, fill));
        EXPECT_EQ(paradox::DecodeAlpha(reinterpret_cast<const uint8_t*>(bytes.data()), length), want)
            << length << " bytes, NUL at " << nul;
      }
}

TEST(ParadoxAlphaText, ComparesInPlaceAsDecodeAlphaDoes) {
  const std::string bytesCases[] = {std::string("\0\0\0", 3), std::string("ab\0", 3), "abc",
                                    std::string("ab\0c", 4), std::string("\0c", 2)};
  const platform::data::FieldValue values[] = {std::nullopt, "", "ab", "abc", std::string("ab\0", 3),
                                               std::string("ab\0c", 4), "a", "abcd"};
  for (const std::string& bytes : bytesCases) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const platform::data::FieldValue decoded = paradox::DecodeAlpha(p, bytes.size());
    for (const platform::data::FieldValue& value : values) {
      EXPECT_EQ(paradox::HoldsAlpha(p, bytes.size(), value), decoded == value)
          << "bytes of " << bytes.size() << ", value " << value.value_or("(none)");
    }
  }
}

}  // namespace
