#include "adjust/CheckDigits.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Check digit over s[0..weights.size()).
int Mod11Digit(std::string_view s, std::initializer_list<int> weights) {
  int sum = 0;
  size_t i = 0;
  for (const int w : weights) sum += (s[i++] - '0') * w;
  const int r = sum % 11;
  return r < 2 ? 0 : 11 - r;
}

// What a byte is to the rule, looked up.
enum CharClass : uint8_t { kOther, kBlank, kSeparator, kDigit, kLetter };
constexpr std::array<uint8_t, 256> kCharClass = [] {
  std::array<uint8_t, 256> table{};
  for (const unsigned char c : {' ', '\t', '\r', '\n', '\xA0'}) table[c] = kBlank;
  for (const unsigned char c : {'.', '/', '-'}) table[c] = kSeparator;
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = kDigit;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) table[c] = table[c - 'A' + 'a'] = kLetter;
  return table;
}();

uint8_t ClassOf(char c) { return kCharClass[static_cast<unsigned char>(c)]; }
bool IsAlnum(char c) { return ClassOf(c) >= kDigit; }

// The length of the label that `s` starts with, in any case; 0 if none.
size_t LabelAt(std::string_view s) {
  using namespace std::literals;
  for (const std::string_view label : {"CNPJ"sv, "CPF"sv, "CGC"sv})
    if (s.size() >= label.size() &&
        std::equal(label.begin(), label.end(), s.begin(), [](char l, char c) { return l == Upper(c); }))
      return label.size();
  return 0;
}

// Letters and digits collected in upper case, up to the 18 of a label and a
// CNPJ; past those only counted.
class Collected {
 public:
  void Add(char c) {
    if (size_ < sizeof chars_) chars_[size_] = Upper(c);
    ++size_;
  }
  bool Fits() const { return size_ <= sizeof chars_; }
  std::string_view View() const { return {chars_, std::min(size_, sizeof chars_)}; }

 private:
  char chars_[18];
  size_t size_ = 0;
};

bool HasLetter(std::string_view s) { return std::any_of(s.begin(), s.end(), IsUpper); }

// 12 of [0-9A-Z], at least one a letter, then 2 digits.
bool Shaped(std::string_view s) {
  return s.size() == 14 &&
         std::all_of(s.begin(), s.begin() + 12, [](char c) { return IsDigit(c) || IsUpper(c); }) &&
         HasLetter(s.substr(0, 12)) && IsDigit(s[12]) && IsDigit(s[13]);
}

// Whether the digits of `s`, the letters dropped, are a valid CPF or CNPJ.
bool DigitsValid(std::string_view s) {
  char digits[18];
  size_t n = 0;
  for (const char c : s)
    if (IsDigit(c) && n < sizeof digits) digits[n++] = c;
  const std::string_view d(digits, n);
  return IsValidCpf(d) || (n == 14 && IsValidCnpj(d));
}

// What a run of letters and digits (or a whole text, without its separators
// and blanks) holds: a valid CNPJ, read with the label it starts with or,
// failing that, without; or the shape of one whose check digits fail, once a
// label against digits is gone.
struct RunReading {
  std::string_view cnpj;  // empty: none valid
  bool bothWays = false;  // read with a label against digits, and the digits alone valid
  bool checkDigitsFail = false;
};

RunReading ReadRun(std::string_view chars) {
  const size_t label = LabelAt(chars);
  const bool againstDigit = label > 0 && label < chars.size() && IsDigit(chars[label]);
  if (IsValidCnpj(chars)) return {chars, againstDigit && DigitsValid(chars)};
  if (label > 0 && IsValidCnpj(chars.substr(label))) return {chars.substr(label)};
  // Neither is valid, as just seen.
  return {{}, false, Shaped(againstDigit ? chars.substr(label) : chars)};
}

AlphanumericCnpj Result(CnpjFinding finding, std::string_view cnpj = {}) {
  AlphanumericCnpj r;
  r.finding = finding;
  std::copy_n(cnpj.begin(), std::min(cnpj.size(), sizeof r.chars), r.chars);
  return r;
}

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

AlphanumericCnpj FindAlphanumericCnpj(std::string_view text) {
  // 1. A set-off label goes, with the non-alphanumerics after it.
  std::string_view rest = text;
  while (!rest.empty() && ClassOf(rest.front()) == kBlank) rest.remove_prefix(1);
  if (const size_t label = LabelAt(rest); label > 0 && label < rest.size() && !IsAlnum(rest[label])) {
    rest.remove_prefix(label);
    while (!rest.empty() && !IsAlnum(rest.front())) rest.remove_prefix(1);
  }
  // Nothing below is found in fewer than 14 letters and digits, or without a
  // letter: "CPF 123.456.789-01" and "ISENTO" end here.
  size_t alphanumerics = 0;
  bool letter = false, blank = false, other = false;
  for (const char c : rest) {
    const uint8_t k = ClassOf(c);
    alphanumerics += k >= kDigit;
    letter = letter || k == kLetter;
    blank = blank || k == kBlank;
    other = other || k == kOther;
  }
  if (!letter || alphanumerics < 14) return {};

  // 2. The whole text without separators and blanks; digits alone are the
  // digit rule's. Without blanks it is the one run 3 and 4 would read.
  if (!other && alphanumerics <= 18) {
    Collected whole;
    for (const char c : rest)
      if (ClassOf(c) >= kDigit) whole.Add(c);
    const RunReading read = ReadRun(whole.View());
    if (HasLetter(read.cnpj))
      return Result(read.bothWays ? CnpjFinding::ReadsBothWays : CnpjFinding::Found, read.cnpj);
    if (!blank) return Result(read.checkDigitsFail ? CnpjFinding::CheckDigitsFail : CnpjFinding::None);
  }

  // 3 and 4. Runs of letters, digits and separators; anything else ends one.
  int valid = 0;
  std::optional<AlphanumericCnpj> lettered;  // the first valid one with a letter
  bool checkDigitsFail = false;
  for (size_t at = 0; at < rest.size();) {
    if (ClassOf(rest[at]) < kSeparator) {
      ++at;
      continue;
    }
    Collected run;
    for (; at < rest.size() && ClassOf(rest[at]) >= kSeparator; ++at)
      if (ClassOf(rest[at]) != kSeparator) run.Add(rest[at]);
    if (!run.Fits()) continue;
    const RunReading read = ReadRun(run.View());
    if (!read.cnpj.empty()) {
      ++valid;
      if (!lettered && HasLetter(read.cnpj))
        lettered = Result(read.bothWays ? CnpjFinding::ReadsBothWays : CnpjFinding::Found, read.cnpj);
    }
    checkDigitsFail = checkDigitsFail || read.checkDigitsFail;
  }
  if (lettered) return valid > 1 ? Result(CnpjFinding::TwoValid) : *lettered;
  return Result(checkDigitsFail ? CnpjFinding::CheckDigitsFail : CnpjFinding::None);
}
