/*
 * Judges one stored tax number by its check digits, which the adjustment ignores for plain digits.
 * InspectTaxNumber tries the alphanumeric reading first, then the digits alone, and reports at
 * most one suspicion; an empty result means none was found.
 */
#include "adjust/SuspiciousNumbers.h"

#include <algorithm>

#include "adjust/CheckDigits.h"
#include "adjust/TaxNumber.h"

const char* Describe(Suspicion s) {
  switch (s) {
    case Suspicion::WrongCheckDigits: return "dígitos verificadores errados";
    case Suspicion::RepeatedDigit: return "um só dígito repetido";
    case Suspicion::LostLeadingZeros: return "perdeu zeros à esquerda (válido com eles)";
    case Suspicion::CnpjReadAsCpf: return "CNPJ sem zeros à esquerda: seria marcado como CPF";
    case Suspicion::InvalidAlphanumericCnpj:
      return "CNPJ alfanumérico com dígitos verificadores errados: o ajuste apagaria as letras";
  }
  return "";
}

std::vector<Suspicion> InspectTaxNumber(std::string_view cgc) {
  std::vector<Suspicion> found;
  // A valid one is masked with its letters: nothing to say.
  if (const auto alnum = AlphanumericCnpj(cgc)) {
    if (!IsValidCnpj(*alnum)) found.push_back(Suspicion::InvalidAlphanumericCnpj);
    return found;
  }
  const std::string d = DigitsOnly(cgc);
  // Repeats need their own test because they can pass the check: eleven 1s sum to 54, remainder
  // 10, digit 1, then 65, again digit 1.
  const bool repeated = !d.empty() && std::all_of(d.begin(), d.end(), [&](char c) { return c == d[0]; });
  if (d.size() == 11) {
    if (repeated) found.push_back(Suspicion::RepeatedDigit);
    else if (!IsValidCpf(d)) {
      // Padding is tried only once the CPF check has failed, so a number valid as a CPF is never
      // reported.
      found.push_back(IsValidCnpj("000" + d) ? Suspicion::CnpjReadAsCpf : Suspicion::WrongCheckDigits);
    }
  } else if (d.size() == 14) {
    if (repeated) found.push_back(Suspicion::RepeatedDigit);
    else if (!IsValidCnpj(d)) found.push_back(Suspicion::WrongCheckDigits);
  } else if (d.size() == 10 && !repeated && IsValidCpf("0" + d)) {
    // The adjustment leaves 10 or 13 digits as stored, so such a row gets no mask.
    found.push_back(Suspicion::LostLeadingZeros);
  } else if (d.size() == 13 && !repeated && IsValidCnpj("0" + d)) {
    found.push_back(Suspicion::LostLeadingZeros);
  }
  return found;
}
