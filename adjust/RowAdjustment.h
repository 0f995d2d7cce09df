#pragma once
// What an adjustment run does to one supplier row, from the values it holds:
// the one rule shared by the run, its check before writing and the dry run.
//   - a CGC holding an alphanumeric CNPJ (FindAlphanumericCnpj, Found) gets
//     the CNPJ mask with its letters in upper case, and person type "J"; one
//     that reads both ways, holds two valid CNPJs or one whose check digits
//     fail is left as stored;
//   - any other CGC is reduced to its digits: 11 get the CPF mask and "F", 14
//     the CNPJ mask and "J", and every other count keeps the text as stored.
// The person type is assigned only when it holds no value.

#include <optional>
#include <string>
#include <string_view>

#include "adjust/TaxNumber.h"

// The mask is held in place and "F" and "J" are short strings: a row's
// adjustment allocates nothing unless its CGC holds more than 15 digits.
struct RowAdjustment {
  std::optional<std::string> tipo;     // assigned to Tipo first; nothing: Tipo is left alone
  std::optional<MaskedTaxNumber> cgc;  // the masked form assigned to CGC; nothing: CGC is left alone

  // Whether assigning these changes a row whose CGC reads `oldCgc`.
  bool Changes(std::string_view oldCgc) const { return tipo || (cgc && *cgc != oldCgc); }
};

RowAdjustment AdjustRow(std::string_view cgc, const std::optional<std::string>& tipo);
