#include "adjust/CheckDigits.h"

#include <gtest/gtest.h>

#include "adjust/SuspiciousNumbers.h"

namespace {

TEST(CheckDigits, Cpf) {
  struct Case {
    std::string in;
    bool valid;
  } const cases[] = {
      {"12345678909", true},
      {"52998224725", true},
      {"01234567890", true},
      {"00000000000", true},   // passes the arithmetic; the report flags it as repeated
      {"12345678901", false},
      {"52998224724", false},  // last digit off by one
      {"52998224715", false},  // first check digit wrong
      {"1234567890", false},   // 10 digits
      {"123456789099", false},
      {"5299822472A", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidCpf(c.in), c.valid) << c.in;
}

TEST(CheckDigits, Cnpj) {
  struct Case {
    std::string in;
    bool valid;
  } const cases[] = {
      {"11222333000181", true},
      {"00012345000165", true},
      {"12ABC34501DE35", true},   // the official alphanumeric example
      {"12ABC34501DE36", false},
      {"12ABC34501DE53", false},
      {"12abc34501de35", false},  // letters are upper case only
      {"12ABC34501DEA5", false},  // check digits are digits
      {"11222333000182", false},
      {"11222333000180", false},
      {"1122233300018", false},
      {"112223330001811", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidCnpj(c.in), c.valid) << c.in;
}

TEST(CheckDigits, AlphanumericCnpjShape) {
  EXPECT_EQ(AlphanumericCnpj("12.ABC.345/01DE-35"), "12ABC34501DE35");
  EXPECT_EQ(AlphanumericCnpj(" 12ABC34501DE99 "), "12ABC34501DE99");  // shaped, not valid
  EXPECT_EQ(AlphanumericCnpj("11.222.333/0001-81"), std::nullopt);   // all digits: a plain CNPJ
  EXPECT_EQ(AlphanumericCnpj("CPF 123.456.789-09"), std::nullopt);  // a label, not letters of the number
  EXPECT_EQ(AlphanumericCnpj("CNPJ: 12.ABC.345/01DE-35"), "12ABC34501DE35");
  EXPECT_EQ(AlphanumericCnpj("12.ABC.345/01DE-3"), std::nullopt);
  EXPECT_EQ(AlphanumericCnpj("12.abc.345/01de-35"), "12ABC34501DE35");  // letters in any case
  EXPECT_EQ(AlphanumericCnpj("cnpj: 12.aBc.345/01De-35"), "12ABC34501DE35");
  EXPECT_EQ(AlphanumericCnpj("12.ABC.345/01DE-3A"), std::nullopt);  // a letter among the check digits
  EXPECT_EQ(AlphanumericCnpj("12.ABC.345/01DE-355"), std::nullopt);  // 15 characters
  EXPECT_EQ(AlphanumericCnpj("12.\xC1" "BC.345/01DE-35"), std::nullopt);  // not a letter A-Z
}

TEST(SuspiciousNumbers, FlagsEachKind) {
  using S = Suspicion;
  struct Case {
    std::string cgc;
    std::vector<S> want;
  } const cases[] = {
      // clean values
      {"123.456.789-09", {}},
      {"11.222.333/0001-81", {}},
      {"12345678909", {}},
      {"", {}},
      {"123", {}},
      {"123456789012", {}},  // 12 digits: not a tax number, nothing to say
      // wrong check digits
      {"123.456.789-01", {S::WrongCheckDigits}},
      {"11222333000182", {S::WrongCheckDigits}},
      // one repeated digit
      {"000.000.000-00", {S::RepeatedDigit}},
      {"11111111111111", {S::RepeatedDigit}},
      // lost leading zeros
      {"1234567890", {S::LostLeadingZeros}},      // CPF 012.345.678-90
      {"1000000010117", {S::LostLeadingZeros}},   // CNPJ 01.000.000/0101-17
      {"1234567891", {}},                         // 10 digits, still no CPF
      // a CNPJ that lost three zeros reads as an 11-digit CPF
      {"01000000106", {S::CnpjReadAsCpf}},
      // alphanumeric CNPJs
      // alphanumeric CNPJs: a valid one is masked with its letters, one whose
      // check digits fail would lose them
      {"12.ABC.345/01DE-35", {}},
      {"12.abc.345/01de-35", {}},
      {"12.ABC.345/01DE-36", {S::InvalidAlphanumericCnpj}},
      {"12.abc.345/01de-36", {S::InvalidAlphanumericCnpj}},
  };
  for (const Case& c : cases) EXPECT_EQ(InspectTaxNumber(c.cgc), c.want) << c.cgc;
}

}  // namespace
