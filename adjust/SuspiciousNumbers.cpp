/*
 * Judges a stored CGC without changing it and words the verdict in Portuguese. InspectTaxNumber
 * returns at most one Suspicion, which Describe turns into text. WhatTheRunDoes asks AdjustRow
 * itself, so its sentence follows the run's rule. The two are independent: a number can be
 * suspicious and still be masked.
 */
#include "adjust/SuspiciousNumbers.h"

#include <algorithm>

#include "adjust/CheckDigits.h"
#include "adjust/RowAdjustment.h"
#include "adjust/TaxNumber.h"

namespace {

// Takes either case, since it is also given the CGC as stored, before any upper-casing.
bool HasLetter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

const char* Describe(Suspicion s) {
  switch (s) {
    case Suspicion::WrongCheckDigits: return "dígitos verificadores errados";
    case Suspicion::RepeatedDigit: return "um só dígito repetido";
    case Suspicion::LostLeadingZeros: return "perdeu zeros à esquerda (válido com eles)";
    case Suspicion::CnpjReadAsCpf: return "CNPJ sem zeros à esquerda: seria marcado como CPF";
    case Suspicion::InvalidAlphanumericCnpj:
      return "CNPJ alfanumérico com dígitos verificadores errados";
    case Suspicion::TwoCnpjs: return "mais de um CNPJ válido no mesmo valor, um deles alfanumérico";
    case Suspicion::ReadsBothWays:
      return "válido de dois jeitos: como CNPJ alfanumérico, com as letras do rótulo, e como CPF, só "
             "com os dígitos";
  }
  return "";
}

std::vector<Suspicion> InspectTaxNumber(std::string_view cgc) {
  std::vector<Suspicion> found;
  if (HasLetter(cgc)) {
    const AlphanumericCnpj alphanumeric = FindAlphanumericCnpj(cgc);
    switch (alphanumeric.finding) {
      case CnpjFinding::Found: return found;  // masked with its letters

      case CnpjFinding::ReadsBothWays: return {Suspicion::ReadsBothWays};
      case CnpjFinding::TwoValid: return {Suspicion::TwoCnpjs};
      case CnpjFinding::CheckDigitsFail: return {Suspicion::InvalidAlphanumericCnpj};
      // The digit checks below decide, as AdjustRow also falls back to the digits on None.
      case CnpjFinding::None: break;
    }
  }
  const std::string d = DigitsOnly(cgc);
  const bool repeated = !d.empty() && std::all_of(d.begin(), d.end(), [&](char c) { return c == d[0]; });
  if (d.size() == 11) {
    // Tested before the check digits because repeats can pass them: eleven 1s sum to 54, remainder
    // 10, digit 1, then 65, again 1.
    if (repeated) found.push_back(Suspicion::RepeatedDigit);
    else if (!IsValidCpf(d)) {
      found.push_back(IsValidCnpj("000" + d) ? Suspicion::CnpjReadAsCpf : Suspicion::WrongCheckDigits);
    }
  } else if (d.size() == 14) {
    if (repeated) found.push_back(Suspicion::RepeatedDigit);
    else if (!IsValidCnpj(d)) found.push_back(Suspicion::WrongCheckDigits);
  } else if (d.size() == 10 && !repeated && IsValidCpf("0" + d)) {
    // Ten zeros would pass as a CPF once padded, hence the test for repeats.
    found.push_back(Suspicion::LostLeadingZeros);
  } else if (d.size() == 13 && !repeated && IsValidCnpj("0" + d)) {
    found.push_back(Suspicion::LostLeadingZeros);
  }
  return found;
}

std::string WhatTheRunDoes(std::string_view cgc, const std::optional<std::string>& tipo) {
  const RowAdjustment adjustment = AdjustRow(cgc, tipo);
  const std::string tipoGiven = adjustment.tipo ? "Tipo \"" + *adjustment.tipo + "\"" : "";
  // AdjustRow returns a mask even for a CGC already masked, so an equal text counts as left alone.
  if (!adjustment.cgc || *adjustment.cgc == cgc)
    return "o ajuste deixaria o CGC como está" + (tipoGiven.empty() ? "" : " e daria " + tipoGiven);
  // Views the characters held inside adjustment, which must outlive it.
  const std::string_view masked = *adjustment.cgc;
  const bool cnpj = masked.size() == kLongestMask;
  std::string said = "o ajuste ";
  // Letters left in the mask mean an alphanumeric CNPJ; letters only in the stored text were
  // dropped by the digit rule.
  if (HasLetter(masked)) said += "gravaria o CNPJ alfanumérico ";
  else if (HasLetter(cgc)) said += cnpj ? "apagaria as letras e gravaria os 14 dígitos como CNPJ "
                                        : "apagaria as letras e gravaria os 11 dígitos como CPF ";
  else said += cnpj ? "gravaria o CNPJ " : "gravaria o CPF ";
  said += masked;
  if (!tipoGiven.empty()) said += ", com " + tipoGiven;
  return said;
}
