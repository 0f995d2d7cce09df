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
  // One result, filled where the caller keeps it, the digits copied to their
  // places in runs: a run masks nearly every row.
  std::optional<std::pair<MaskedTaxNumber, std::string_view>> result;
  const auto runs = [&](std::string_view mask, std::string_view type,
                        std::initializer_list<std::pair<size_t, size_t>> digitRuns) {
    result.emplace(MaskedTaxNumber(mask), type);
    char* out = result->first.chars_;
    size_t next = 0;
    for (const auto& [at, length] : digitRuns) {
      std::copy_n(d.data() + next, length, out + at);
      next += length;
    }
  };
  if (d.size() == 11) runs("000.000.000-00", "F", {{0, 3}, {4, 3}, {8, 3}, {12, 2}});
  else if (d.size() == 14) runs("00.000.000/0000-00", "J", {{0, 2}, {3, 3}, {7, 3}, {11, 4}, {16, 2}});
  return result;
}
