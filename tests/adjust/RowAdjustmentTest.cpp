#include "adjust/RowAdjustment.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "adjust/CheckDigits.h"

namespace {

using Value = std::optional<std::string>;
constexpr std::nullopt_t kNull = std::nullopt;

TEST(AdjustRow, AssignsTheMaskAndFillsAnEmptyPersonType) {
  struct Case {
    std::string cgc;
    Value tipo;
    Value wantCgc;   // assigned to CGC; nothing: left alone
    Value wantTipo;  // assigned to Tipo; nothing: left alone
  } const cases[] = {
      // numeric CPF and CNPJ, as always
      {"12345678901", kNull, "123.456.789-01", "F"},
      {"123.456.789-01", "J", "123.456.789-01", kNull},
      {"12345678000195", "F", "12.345.678/0001-95", kNull},
      {"CPF: 529.982.247-25", kNull, "529.982.247-25", "F"},
      {"123456789012", kNull, kNull, kNull},
      {"", kNull, kNull, kNull},
      // a valid alphanumeric CNPJ keeps its letters, in upper case
      {"12.ABC.345/0101-40", kNull, "12.ABC.345/0101-40", "J"},
      {"12ABC345010140", "F", "12.ABC.345/0101-40", kNull},
      {"12.abc.345/0101-40", kNull, "12.ABC.345/0101-40", "J"},
      {" CNPJ: 12 AbC 345 0101 40 ", kNull, "12.ABC.345/0101-40", "J"},
      {"12.ABC.345/01DE-35", "", "12.ABC.345/01DE-35", kNull},  // an empty text is a value
      // check digits that fail: left as stored, not made a CPF of its digits
      {"12.ABC.345/0101-41", kNull, kNull, kNull},
      // not separators: the letters are taken as text
      {"12_ABC_345/0101-40", kNull, "123.450.101-40", "F"},
      {"12.ABC.345/01DE-3", kNull, kNull, kNull},
  };
  for (const Case& c : cases) {
    const RowAdjustment got = AdjustRow(c.cgc, c.tipo);
    EXPECT_EQ(got.cgc, c.wantCgc) << c.cgc;
    EXPECT_EQ(got.tipo, c.wantTipo) << c.cgc;
  }
}

TEST(AdjustRow, FindsAlphanumericCnpjsByTheRule) {
  using F = CnpjFinding;
  struct Case {
    std::string cgc;
    F finding;
    Value want;  // the CGC the run writes, Tipo empty; nothing: left as stored
  } const cases[] = {
      // 1. a label against what follows: the whole value is tried first
      {"CPF46813222094", F::Found, "CP.F46.813/2220-94"},
      {"CGC08060538501", F::Found, "CG.C08.060/5385-01"},
      {"CNPJ4923911737", F::Found, "CN.PJ4.923/9117-37"},
      {"cpf46813222094", F::Found, "CP.F46.813/2220-94"},  // a label in any case
      {"CNPJql0l25k79m3z48", F::Found, "QL.0L2.5K7/9M3Z-48"},  // the whole fails: the label goes
      // 1. a label set off goes, with every non-alphanumeric after it
      {"CNPJ: 12.ABC.345/01DE-35", F::Found, "12.ABC.345/01DE-35"},
      {"CNPJ -12ABC34501DE35", F::Found, "12.ABC.345/01DE-35"},
      {"cpf;(12ABC34501DE35", F::Found, "12.ABC.345/01DE-35"},
      {"\xA0 CNPJ\xA0" "12.ABC.345/01DE-35", F::Found, "12.ABC.345/01DE-35"},
      {"CPF CPF46813222094", F::Found, "CP.F46.813/2220-94"},  // a doubled label
      {"CNPJ: CNPJ: 12.ABC.345/01DE-35", F::Found, "12.ABC.345/01DE-35"},  // found as a run
      {"CPF 12.345.678/0001-95", F::None, "12.345.678/0001-95"},
      // 2. the whole value without ". / -" and blanks
      {"AB.1C2.345/6789-97\xA0", F::Found, "AB.1C2.345/6789-97"},  // a no-break space
      {"AB.1C2.345/6789-97\t", F::Found, "AB.1C2.345/6789-97"},
      {"AB.1C2.345/6789-97\r", F::Found, "AB.1C2.345/6789-97"},
      {"\nAB.1C2.345/6789-97\r\n", F::Found, "AB.1C2.345/6789-97"},
      {" 12 AbC 345 0101 40 ", F::Found, "12.ABC.345/0101-40"},
      {"12\xA0" "AbC\xA0" "345\xA0" "0101\xA0" "40", F::Found, "12.ABC.345/0101-40"},
      // 3. one run of letters, digits and ". / -" among text
      {"AB.1C2.345/6789-97;", F::Found, "AB.1C2.345/6789-97"},
      {"(AB.1C2.345/6789-97)", F::Found, "AB.1C2.345/6789-97"},
      {"AB.1C2.345/6789-97 matriz", F::Found, "AB.1C2.345/6789-97"},
      {"matriz: ab.1c2.345/6789-97, S\xE3o Paulo", F::Found, "AB.1C2.345/6789-97"},
      {"AB.1C2.345/6789-97\xC2\xA0", F::Found, "AB.1C2.345/6789-97"},  // UTF-8's no-break space
      {"CPF46813222094 matriz", F::Found, "CP.F46.813/2220-94"},  // a run with its label
      {"matriz CNPJql0l25k79m3z48", F::Found, "QL.0L2.5K7/9M3Z-48"},  // ... and without it
      {"AB.1C2.345/6789-97 AB.C12.345/6789-01", F::Found, "AB.1C2.345/6789-97"},  // 3 before 4
      // 3. two valid runs: left as stored
      {"AB.1C2.345/6789-97 12.ABC.345/01DE-35", F::TwoValid, kNull},
      {"AB.1C2.345/6789-97;11.222.333/0001-81", F::TwoValid, kNull},  // a numeric one counts
      // 3. a valid run without a letter is the digits' to decide
      {"11.222.333/0001-81 matriz", F::None, "11.222.333/0001-81"},
      {"11.222.333/0001-81 matriz 2", F::None, kNull},
      {"12_ABC_345/0101-40", F::None, "123.450.101-40"},  // "_" ends a run
      // 4. shaped as an alphanumeric CNPJ, check digits fail: left as stored
      {"AB.C12.345/6789-01", F::CheckDigitsFail, kNull},
      {"12.345.678/OOO1-95", F::CheckDigitsFail, kNull},  // the letter O for a zero
      {"ab.c12.345/6789-01", F::CheckDigitsFail, kNull},
      {"AB.C12.345/6789-01 matriz", F::CheckDigitsFail, kNull},
      {"CNPJ: AB.C12.345/6789-01", F::CheckDigitsFail, kNull},
      {"CNPJqL0L25K79M3Z49", F::None, kNull},  // its label stands against a letter: 18 characters
      // 4. not the shape: the digits decide
      {"CPF12345678901", F::None, "123.456.789-01"},  // a label against digits goes first
      {"matriz CPF12345678901", F::None, "123.456.789-01"},
      {"CIC 12345678901", F::None, "123.456.789-01"},  // a blank ends a run
      {"AB C12 345 6789 01", F::None, "123.456.789-01"},
      {"ABC1234567890A", F::None, kNull},   // a letter among the check digits
      {"ABC1234567890", F::None, kNull},    // 13 characters
      {"ABC123456789012", F::None, kNull},  // 15
      // 5. valid with a label against digits, and the digits a valid CPF: left as stored
      {"CPF69100000302", F::ReadsBothWays, kNull},
      {"CGC39806837703", F::ReadsBothWays, kNull},
      {"CNPJ: CPF69100000302", F::ReadsBothWays, kNull},
      {"CPF69100000302 matriz", F::ReadsBothWays, kNull},
      {"CPF 69100000302", F::None, "691.000.003-02"},  // set off: only a CPF
      {"CIC48431744910", F::Found, "CI.C48.431/7449-10"},  // CIC is no label
      // 6. the digits, as ever
      {"CPF: 529.982.247-25", F::None, "529.982.247-25"},
      {"ISENTO", F::None, kNull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindAlphanumericCnpj(c.cgc).finding, c.finding) << c.cgc;
    const RowAdjustment got = AdjustRow(c.cgc, kNull);
    EXPECT_EQ(got.cgc, c.want) << c.cgc;
    const Value tipo = !c.want ? kNull : c.want->size() == 14 ? Value("F") : Value("J");
    EXPECT_EQ(got.tipo, tipo) << c.cgc;
  }
}

TEST(AdjustRow, ASecondPassChangesNothing) {
  for (const std::string cgc : {"12.abc.345/0101-40", "12345678901", "12345678000195", "ABC",
                                "CPF46813222094", "CNPJ4923911737", "AB.1C2.345/6789-97 matriz",
                                "CNPJql0l25k79m3z48", "CPF12345678901"}) {
    const RowAdjustment first = AdjustRow(cgc, kNull);
    const std::string after = first.cgc ? std::string(*first.cgc) : cgc;
    const RowAdjustment second = AdjustRow(after, first.tipo ? first.tipo : Value("X"));
    EXPECT_FALSE(second.Changes(after)) << cgc;
  }
}

TEST(AdjustRow, ASecondPassChangesNothingOnValuesMadeOfPieces) {
  // Labels, valid and mistyped alphanumeric CNPJs, CPFs, words, separators and
  // blanks, put together at random.
  const char* const pieces[] = {
      "CPF",  "cnpj", "CGC", "CIC", ":", " ", "\xA0", "\t", "-", ".", "/", ";", "(", ")", "matriz",
      "AB.1C2.345/6789-97", "AB1C2345678997", "ab.c12.345/6789-01", "12.345.678/OOO1-95",
      "46813222094", "69100000302", "ql0l25k79m3z48", "12ABC34501DE35", "11.222.333/0001-81",
      "529.982.247-25", "12345678901", "0", "A",
  };
  uint32_t seed = 2024;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  int masked = 0, withLetters = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string cgc;
    for (uint32_t n = 1 + next() % 4; n > 0; --n) cgc += pieces[next() % std::size(pieces)];
    const RowAdjustment first = AdjustRow(cgc, kNull);
    if (!first.cgc) continue;
    ++masked;
    const std::string after(*first.cgc);
    if (std::any_of(after.begin(), after.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) ++withLetters;
    EXPECT_FALSE(AdjustRow(after, first.tipo).Changes(after)) << cgc << " -> " << after;
  }
  EXPECT_GT(masked, 2000);
  EXPECT_GT(withLetters, 500);
}

// The rule as its parts state it, one after the other.
std::string ByTheParts(std::string_view cgc, const Value& tipo) {
  const AlphanumericCnpj alphanumeric = FindAlphanumericCnpj(cgc);
  if (alphanumeric.finding != CnpjFinding::Found && alphanumeric.finding != CnpjFinding::None) return "-/-";
  const std::string chars =
      alphanumeric.finding == CnpjFinding::Found ? std::string(alphanumeric.Chars()) : DigitsOnly(cgc);
  const auto formatted = FormatTaxNumber(chars);
  if (!formatted) return "-/-";
  return std::string(formatted->first.View()).append("/").append(tipo ? "-" : formatted->second);
}

std::string Got(std::string_view cgc, const Value& tipo) {
  const RowAdjustment got = AdjustRow(cgc, tipo);
  if (!got.cgc) return got.tipo ? "tipo without cgc" : "-/-";
  return std::string(got.cgc->View()).append("/").append(got.tipo ? *got.tipo : "-");
}

TEST(AdjustRow, TheShapesMostRowsHaveGoAsTheRuleSays) {
  // The shapes read a word at a time, and each with one byte replaced: by a
  // separator, a letter, a blank, a byte outside ASCII, another digit.
  const std::string shapes[] = {"12345678901", "12345678000195", "123.456.789-01", "12.345.678/0001-95",
                                "52998224725", "529.982.247-25", "12ABC345010140", "12.ABC.345/0101-40"};
  const std::string bytes = std::string(".-/ :AaZz9\x00", 11) + "\xC1\x7F/0";
  for (const std::string& shape : shapes) {
    for (size_t at = 0; at < shape.size(); ++at) {
      for (const char b : bytes) {
        std::string cgc = shape;
        cgc[at] = b;
        for (const Value& tipo : {Value(), Value("F")}) EXPECT_EQ(Got(cgc, tipo), ByTheParts(cgc, tipo)) << cgc;
      }
    }
    EXPECT_EQ(Got(shape, kNull), ByTheParts(shape, kNull)) << shape;
    EXPECT_EQ(Got(shape + "0", kNull), ByTheParts(shape + "0", kNull)) << shape;
    EXPECT_EQ(Got(shape.substr(1), kNull), ByTheParts(shape.substr(1), kNull)) << shape;
  }
}

}  // namespace
