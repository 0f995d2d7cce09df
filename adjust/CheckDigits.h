#pragma once
// Check digits of Brazilian tax numbers, mod 11:
//   CPF:  11 digits; weights 10..2, then 11..2.
//   CNPJ: 14 characters; weights 5..2,9..2, then 6..2,9..2. Since July 2026 the
//         first 12 may be letters A-Z: a character's value is its ASCII code - 48.
// A remainder below 2 gives check digit 0, otherwise 11 - remainder.

#include <cstdint>
#include <string_view>

bool IsValidCpf(std::string_view digits);    // false unless exactly 11 digits
bool IsValidCnpj(std::string_view chars);    // false unless 12 of [0-9A-Z] then 2 digits

// What a CGC holds of an alphanumeric CNPJ. Blanks are space, tab, CR, LF and
// the no-break space (0xA0 in Windows-1252); a label is CNPJ, CPF or CGC in
// any case, at the start.
//   1. A label followed by neither a letter nor a digit is set off: it goes,
//      with the non-alphanumerics after it. One written against what follows
//      goes only where the text with it fails.
//   2. The text without ". / -" and blanks is a valid CNPJ with a letter, or
//      is one without a label written against it: Found. With that label
//      written against digits, and its digits alone a valid CPF or CNPJ:
//      ReadsBothWays.
//   3. Otherwise its runs of letters, digits and ". / -", each without ". / -"
//      (and, failing that, without a label at its start): exactly one a valid
//      CNPJ with a letter is Found, ReadsBothWays as in 2; more than one valid
//      CNPJ, one of them with a letter: TwoValid.
//   4. Otherwise a run shaped as an alphanumeric CNPJ (12 of [0-9A-Z], one a
//      letter, then 2 digits) once a label written against digits is gone,
//      whose check digits fail: CheckDigitsFail.
//   5. Otherwise None: the digits decide.
enum class CnpjFinding : uint8_t { None, Found, ReadsBothWays, TwoValid, CheckDigitsFail };

struct AlphanumericCnpj {
  CnpjFinding finding = CnpjFinding::None;
  char chars[14] = {};  // the CNPJ found, at least one letter, in upper case

  std::string_view Chars() const { return {chars, sizeof chars}; }
};

// Reads no byte past `text`, allocates nothing.
AlphanumericCnpj FindAlphanumericCnpj(std::string_view text);
