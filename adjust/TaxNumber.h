#pragma once
// Tax numbers as the supplier register stores them: single-byte text.
//   11 digits, a CPF:  000.000.000-00      person type "F"
//   14 digits, a CNPJ: 00.000.000/0000-00  person type "J"
// No check digit is verified; masks are positional only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The bytes '0' to '9' of the text, in order; every other byte is dropped.
std::string DigitsOnly(std::string_view text);

// The masked text and the person type for 11 or 14 digits; nothing otherwise.
std::optional<std::pair<std::string, std::string>> FormatTaxNumber(std::string_view digits);
