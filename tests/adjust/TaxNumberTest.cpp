/*
 * Checks the two steps that turn free text into a masked tax number. DigitsOnly drops all but the
 * digits; FormatTaxNumber takes those digits and returns the masked text with a type letter, or
 * nothing when their count does not fit. The last test chains the two and feeds a mask back in to
 * show that it stays put.
 */
#include "adjust/TaxNumber.h"

#include <gtest/gtest.h>

namespace {

struct DigitsCase {
  std::string in;
  std::string want;
};

TEST(DigitsOnly, KeepsOnlyTheBytes48To57) {
  // Some literals are split after a hex escape because an escape takes in all hex digits that
  // follow: unsplit, \xB3 and 4 would be one oversized character. The NUL case passes its length,
  // 3, since a plain C string would end at the NUL.
  const DigitsCase cases[] = {
      {"", ""},
      {"abc", ""},
      {"123.456.789-01", "12345678901"},
      {"  12 345 678 0001 95  ", "12345678000195"},
      {"CPF12345678901", "12345678901"},
      {"+1234567890", "1234567890"},
      {"-12", "12"},
      {"$FF0x1X2", "012"},
      {std::string("1\0002", 3), "12"},                  // a NUL byte
      {"\x01\t1\r\n2\x7f", "12"},                        // control bytes
      {"\xB9\xB2\xB3" "4", "4"},                         // ¹²³ in Windows-1252 are no digits
      {"\xEF\xBC\x91" "5", "5"},                         // a fullwidth 1 in UTF-8 neither
      {"\xC3\xA3" "07", "07"},
      {"/:", ""},                                        // the bytes either side of '0'..'9'
  };
  for (const DigitsCase& c : cases) EXPECT_EQ(DigitsOnly(c.in), c.want) << c.in;
}

TEST(FormatTaxNumber, MasksElevenAndFourteenDigits) {
  struct Case {
    std::string digits;
    std::string masked;
    std::string type;
  } const cases[] = {
      {"12345678901", "123.456.789-01", "F"},
      {"00000000000", "000.000.000-00", "F"},
      {"12345678000195", "12.345.678/0001-95", "J"},
      {"99999999999999", "99.999.999/9999-99", "J"},
  };
  for (const Case& c : cases) {
    const auto got = FormatTaxNumber(c.digits);
    // An empty result must end the test here, as the next lines dereference it.
    ASSERT_TRUE(got.has_value()) << c.digits;
    EXPECT_EQ(got->first, c.masked) << c.digits;
    EXPECT_EQ(got->second, c.type) << c.digits;
  }
}

TEST(FormatTaxNumber, EveryOtherDigitCountGivesNothing) {
  // Starts at the empty text and covers the neighbours of both valid counts: 10, 12, 13 and 15
  // must give nothing.
  for (size_t n = 0; n <= 20; ++n) {
    const std::string digits(n, '7');
    const bool masked = FormatTaxNumber(digits).has_value();
    EXPECT_EQ(masked, n == 11 || n == 14) << n << " digits";
  }
}

TEST(FormatTaxNumber, MaskingIsIdempotent) {
  const std::string inputs[] = {"12345678901", "123.456.789-01", "12345678000195",
                                " 12.345.678/0001-95 ", "CPF 000.000.000-00"};
  for (const std::string& in : inputs) {
    const auto once = FormatTaxNumber(DigitsOnly(in));
    ASSERT_TRUE(once.has_value()) << in;
    const auto twice = FormatTaxNumber(DigitsOnly(once->first));
    ASSERT_TRUE(twice.has_value()) << in;
    EXPECT_EQ(twice->first, once->first) << in;
    EXPECT_EQ(DigitsOnly(once->first), DigitsOnly(in)) << in;
  }
}

}  // namespace
