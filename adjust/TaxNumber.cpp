#include "adjust/TaxNumber.h"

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

std::optional<std::pair<std::string, std::string>> FormatTaxNumber(std::string_view d) {
  std::string masked;
  if (d.size() == 11) {
    masked.append(d.substr(0, 3)).append(".").append(d.substr(3, 3)).append(".")
          .append(d.substr(6, 3)).append("-").append(d.substr(9, 2));
    return std::make_pair(std::move(masked), std::string("F"));
  }
  if (d.size() == 14) {
    masked.append(d.substr(0, 2)).append(".").append(d.substr(2, 3)).append(".")
          .append(d.substr(5, 3)).append("/").append(d.substr(8, 4)).append("-")
          .append(d.substr(12, 2));
    return std::make_pair(std::move(masked), std::string("J"));
  }
  return std::nullopt;
}
