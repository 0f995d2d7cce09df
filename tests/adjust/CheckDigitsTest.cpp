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
      {"69100000302", true},   // CPF69100000302 without its label
      {"46813222094", false},  // CPF46813222094 without its label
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
      // C=19 P=32 F=22 (ASCII - 48): 19*5+32*4+22*3+4*2+6*9+8*8+1*7+3*6+2*5+2*4+2*3+0*2 = 464,
      // 464 mod 11 = 2 -> 9; with the 9, 19*6+32*5+...+0*3+9*2 = 535, mod 11 = 7 -> 4
      {"CPF46813222094", true},
      {"CGC08060538501", true},
      {"CNPJ4923911737", true},
      // A=17 B=18 1 C=19 2..9: sum 398, mod 11 = 2 -> 9; then 499, mod 11 = 4 -> 7
      {"AB1C2345678997", true},
      {"QL0L25K79M3Z48", true},
      {"ABC12345678901", false},  // AB.C12.345/6789-01, a typo
      {"12345678OOO195", false},  // the letter O typed for a zero
      {"CIC12345678901", false},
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

TEST(CheckDigits, FindAlphanumericCnpj) {
  using F = CnpjFinding;
  struct Case {
    std::string text;
    F finding;
    std::string chars;  // when found
  } const cases[] = {
      {"12.ABC.345/01DE-35", F::Found, "12ABC34501DE35"},
      {"12.abc.345/01de-35", F::Found, "12ABC34501DE35"},  // letters in any case
      {"CNPJ: 12.ABC.345/01DE-35", F::Found, "12ABC34501DE35"},
      {"cnpj: 12.aBc.345/01De-35", F::Found, "12ABC34501DE35"},
      {" 12ABC34501DE99 ", F::CheckDigitsFail, ""},
      {"11.222.333/0001-81", F::None, ""},  // one valid run without a letter: the digits decide
      {"CPF 123.456.789-09", F::None, ""},
      {"12.ABC.345/01DE-3", F::None, ""},
      {"12.ABC.345/01DE-3A", F::None, ""},   // a letter among the check digits
      {"12.ABC.345/01DE-355", F::None, ""},  // 15 characters
      {"12.\xC1" "BC.345/01DE-35", F::None, ""},  // not a letter A-Z: it ends a run
      // a label and 14 digits: the digits decide
      {"CPF11222333000181", F::None, ""},
      // the 18 characters of a label and a CNPJ, and one more
      {"CNPJQL0L25K79M3Z48", F::Found, "QL0L25K79M3Z48"},
      {"CNPJQL0L25K79M3Z480", F::None, ""},
      {"", F::None, ""},
      {"CNPJ", F::None, ""},
      {"CNPJ: ", F::None, ""},
  };
  for (const Case& c : cases) {
    const AlphanumericCnpj got = FindAlphanumericCnpj(c.text);
    EXPECT_EQ(got.finding, c.finding) << c.text;
    if (c.finding == F::Found) {
      EXPECT_EQ(got.Chars(), c.chars) << c.text;
    }
  }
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
      // alphanumeric CNPJs: a valid one is masked with its letters; the run
      // leaves as stored one whose check digits fail, two valid ones, and one
      // that reads both ways
      {"12.ABC.345/01DE-35", {}},
      {"12.abc.345/01de-35", {}},
      {"CPF46813222094", {}},
      {"AB.1C2.345/6789-97 matriz", {}},
      {"12.ABC.345/01DE-36", {S::InvalidAlphanumericCnpj}},
      {"12.abc.345/01de-36", {S::InvalidAlphanumericCnpj}},
      {"AB.C12.345/6789-01", {S::InvalidAlphanumericCnpj}},
      {"12.345.678/OOO1-95", {S::InvalidAlphanumericCnpj}},
      {"AB.1C2.345/6789-97 12.ABC.345/01DE-35", {S::TwoCnpjs}},
      {"CPF69100000302", {S::ReadsBothWays}},
      // letters the run drops: the digits are told apart as any digits
      {"CPF12345678901", {S::WrongCheckDigits}},
      {"CNPJ00000000000000", {S::RepeatedDigit}},  // a valid CNPJ, by the arithmetic
  };
  for (const Case& c : cases) EXPECT_EQ(InspectTaxNumber(c.cgc), c.want) << c.cgc;
}

TEST(SuspiciousNumbers, SayWhatTheRunDoes) {
  struct Case {
    std::string cgc;
    std::optional<std::string> tipo;
    std::string want;
  } const cases[] = {
      {"AB.C12.345/6789-01", std::nullopt, "o ajuste deixaria o CGC como está"},
      {"1234567890", "F", "o ajuste deixaria o CGC como está"},
      {"123.456.789-01", std::nullopt, "o ajuste deixaria o CGC como está e daria Tipo \"F\""},
      {"12345678901", "J", "o ajuste gravaria o CPF 123.456.789-01"},
      {"11222333000182", std::nullopt, "o ajuste gravaria o CNPJ 11.222.333/0001-82, com Tipo \"J\""},
      {"CPF12345678901", std::nullopt,
       "o ajuste apagaria as letras e gravaria os 11 dígitos como CPF 123.456.789-01, com Tipo \"F\""},
      {"obs 1122233300018x2", "J", "o ajuste apagaria as letras e gravaria os 14 dígitos como CNPJ "
                                   "11.222.333/0001-82"},
      {"cpf46813222094", std::nullopt,
       "o ajuste gravaria o CNPJ alfanumérico CP.F46.813/2220-94, com Tipo \"J\""},
  };
  for (const Case& c : cases) EXPECT_EQ(WhatTheRunDoes(c.cgc, c.tipo), c.want) << c.cgc;
}

}  // namespace
