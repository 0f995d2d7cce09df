#pragma once
// Check digits of Brazilian tax numbers, mod 11:
//   CPF:  11 digits; weights 10..2, then 11..2.
//   CNPJ: 14 characters; weights 5..2,9..2, then 6..2,9..2. Since July 2026 the
//         first 12 may be letters A-Z: a character's value is its ASCII code - 48.
// A remainder below 2 gives check digit 0, otherwise 11 - remainder.

#include <optional>
#include <string>
#include <string_view>

bool IsValidCpf(std::string_view digits);    // false unless exactly 11 digits
bool IsValidCnpj(std::string_view chars);    // false unless 12 of [0-9A-Z] then 2 digits

// The 14 characters of an alphanumeric CNPJ (at least one letter, taken without
// regard to case, given in upper case), once the separators ". / -", blanks and
// a leading label (CNPJ, CPF, CGC, with or without ":") are dropped; nothing
// when the text isn't shaped so. Its check digits are not verified here.
std::optional<std::string> AlphanumericCnpj(std::string_view text);
