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
  // The mask's 'd's take the digits in order; its other characters stay.
  std::string_view mask;
  const char* personType;
  if (d.size() == 11) {
    mask = "ddd.ddd.ddd-dd";
    personType = "F";
  } else if (d.size() == 14) {
    mask = "dd.ddd.ddd/dddd-dd";
    personType = "J";
  } else {
    return std::nullopt;
  }
  std::string masked(mask);
  size_t next = 0;
  for (char& c : masked)
    if (c == 'd') c = d[next++];
  return std::make_pair(std::move(masked), std::string(personType));
}
