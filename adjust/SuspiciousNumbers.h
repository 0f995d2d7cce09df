#pragma once
// Tax numbers the adjustment would rewrite wrongly, would leave as stored for
// want of one reading, or that look wrong.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class Suspicion {
  WrongCheckDigits,         // 11 or 14 digits whose CPF or CNPJ check fails
  RepeatedDigit,            // 11 or 14 copies of one digit
  LostLeadingZeros,         // 10 or 13 digits, valid once zero-padded to 11 or 14
  CnpjReadAsCpf,            // 11 digits, no CPF, but a CNPJ padded to 14: the run would mark it "F"
  InvalidAlphanumericCnpj,  // shaped as an alphanumeric CNPJ, check digits fail: left as stored
  TwoCnpjs,                 // two valid CNPJs, one alphanumeric: left as stored
  ReadsBothWays,            // a label and digits, valid as an alphanumeric CNPJ and, the
                            // label dropped, as a CPF: left as stored
};

// Portuguese description for the report.
const char* Describe(Suspicion s);

std::vector<Suspicion> InspectTaxNumber(std::string_view cgc);

// What a run does to a row that holds these values, in Portuguese: "o ajuste
// o deixaria como está", "o ajuste gravaria o CPF 123.456.789-01, com Tipo
// "F"", ...; the run's own rule, AdjustRow, decides.
std::string WhatTheRunDoes(std::string_view cgc, const std::optional<std::string>& tipo);
