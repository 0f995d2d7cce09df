#include "adjust/RowAdjustment.h"

#include <gtest/gtest.h>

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

// The rule as its parts state it, one after the other.
std::string ByTheParts(std::string_view cgc, const Value& tipo) {
  const std::optional<std::string> alphanumeric = AlphanumericCnpj(cgc);
  const std::string chars = alphanumeric && IsValidCnpj(*alphanumeric) ? *alphanumeric : DigitsOnly(cgc);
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
