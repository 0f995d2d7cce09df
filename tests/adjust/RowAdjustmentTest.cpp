#include "adjust/RowAdjustment.h"

#include <gtest/gtest.h>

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
      // check digits that fail: its digits, as before ("12345010141": a CPF)
      {"12.ABC.345/0101-41", kNull, "123.450.101-41", "F"},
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

TEST(AdjustRow, ASecondPassChangesNothing) {
  for (const std::string cgc : {"12.abc.345/0101-40", "12345678901", "12345678000195", "ABC"}) {
    const RowAdjustment first = AdjustRow(cgc, kNull);
    const std::string after = first.cgc ? std::string(*first.cgc) : cgc;
    const RowAdjustment second = AdjustRow(after, first.tipo ? first.tipo : Value("X"));
    EXPECT_FALSE(second.Changes(after)) << cgc;
  }
}

}  // namespace
