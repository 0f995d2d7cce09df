#include "adjust/TaxNumber.h"

#include <algorithm>

MaskedTaxNumber::MaskedTaxNumber(std::string_view text)
    : size_(std::min(text.size(), sizeof chars_)) {
  std::copy_n(text.data(), size_, chars_);
}

std::string DigitsOnly(std::string_view text) {
  // Collected on the stack, so a register's short text costs no allocation.
  char digits[32];
  if (text.size() > sizeof digits) {
    std::string all;
    for (const char c : text)
      if (c >= '0' && c <= '9') all += c;
    return all;
  }
  size_t n = 0;
  for (const char c : text)
    if (c >= '0' && c <= '9') digits[n++] = c;
  return std::string(digits, n);
}

std::optional<std::pair<MaskedTaxNumber, std::string_view>> FormatTaxNumber(std::string_view d) {
  // One result, filled where the caller keeps it.
  std::optional<std::pair<MaskedTaxNumber, std::string_view>> result;
  if (d.size() == 11) result.emplace(MaskedTaxNumber("ddd.ddd.ddd-dd"), "F");
  else if (d.size() == 14) result.emplace(MaskedTaxNumber("dd.ddd.ddd/dddd-dd"), "J");
  else return result;
  // The mask's 'd's take the digits in order; its other characters stay.
  MaskedTaxNumber& masked = result->first;
  size_t next = 0;
  for (size_t i = 0; i < masked.size_; ++i)
    if (masked.chars_[i] == 'd') masked.chars_[i] = d[next++];
  return result;
}
