#pragma once
// Tax numbers the adjustment would rewrite wrongly, or that look wrong.

#include <string>
#include <string_view>
#include <vector>

enum class Suspicion {
  WrongCheckDigits,      // 11 or 14 digits whose CPF or CNPJ check fails
  RepeatedDigit,         // 11 or 14 copies of one digit
  LostLeadingZeros,      // 10 or 13 digits, valid once zero-padded to 11 or 14
  CnpjReadAsCpf,         // 11 digits, no CPF, but a CNPJ padded to 14: the run would mark it "F"
  InvalidAlphanumericCnpj,  // 12 of [0-9A-Z] with letters + 2 check digits that fail: the run
                            // would strip the letters
};

// Portuguese description for the report.
const char* Describe(Suspicion s);

std::vector<Suspicion> InspectTaxNumber(std::string_view cgc);
