#include "adjust/CheckDigits.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Check digit over s[0..weights.size()).
int Mod11Digit(std::string_view s, std::initializer_list<int> weights) {
  int sum = 0;
  size_t i = 0;
  for (const int w : weights) sum += (s[i++] - '0') * w;
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

// What a byte is to an alphanumeric CNPJ, looked up: a run asks of every row.
enum CharClass : uint8_t { kOther, kSeparator, kDigit, kLetter };
constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> table{};
  for (const unsigned char c : {'.', '/', '-', ' '}) table[c] = kSeparator;
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = kDigit;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) table[c] = table[c - 'A' + 'a'] = kLetter;
  return table;
}();

}  // namespace

bool IsValidCpf(std::string_view d) {
  if (d.size() != 11 || !std::all_of(d.begin(), d.end(), IsDigit)) return false;
  return Mod11Digit(d, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[9] - '0' &&
         Mod11Digit(d, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[10] - '0';
}

bool IsValidCnpj(std::string_view c) {
  if (c.size() != 14) return false;
  if (!std::all_of(c.begin(), c.begin() + 12, [](char x) { return IsDigit(x) || IsUpper(x); }))
    return false;
  if (!IsDigit(c[12]) || !IsDigit(c[13])) return false;
  return Mod11Digit(c, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == c[12] - '0' &&
         Mod11Digit(c, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == c[13] - '0';
}

std::optional<std::string> AlphanumericCnpj(std::string_view text) {
  using namespace std::literals;
  // Letters count without regard to case; the number holds them in upper case.
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  std::string_view rest = text;
  // A label such as "CPF 123..." is no part of the number.
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  for (const std::string_view label : {"CNPJ"sv, "CPF"sv, "CGC"sv})
    if (rest.size() >= label.size() &&
        std::equal(label.begin(), label.end(), rest.begin(),
                   [&](char l, char c) { return l == upper(c); })) {
      rest.remove_prefix(label.size());
      if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
      break;
    }
  // 12 of [0-9A-Z], then 2 digits, once the separators are dropped: checked as
  // they are collected, in place.
  char chars[14];
  size_t n = 0;
  bool letters = false;
  for (const char c : rest) {
    const uint8_t k = kCharClass[static_cast<unsigned char>(c)];
    if (k == kSeparator) continue;
    if (n == sizeof chars || k == kOther || (k == kLetter && n >= 12)) return std::nullopt;
    letters = letters || k == kLetter;
    chars[n++] = upper(c);
  }
  if (n != sizeof chars || !letters) return std::nullopt;
  return std::string(chars, n);
}
