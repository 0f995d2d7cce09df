#include "adjust/RowAdjustment.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "adjust/CheckDigits.h"

namespace {

// One pass over the text: its digits (up to the 14 a mask takes) and whether
// it holds a letter. A text without letters can't be an alphanumeric CNPJ,
// which needs one after its label: most rows are settled here.
struct Scan {
  char digits[16];   // the first 14 kept; [15] takes what is past them
  size_t count = 0;  // every digit, also those past the 14 kept
  bool letter = false;
};

// What a byte is here: 1 a digit, 2 a letter A-Z in either case, 0 anything else.
constexpr std::array<uint8_t, 256> kKind = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned char c = '0'; c <= '9'; ++c) table[c] = 1;
  for (unsigned char c = 'A'; c <= 'Z'; ++c) table[c] = table[c - 'A' + 'a'] = 2;
  return table;
}();

// Without branches on the bytes: every byte is stored where the next digit
// goes, and counts only when it is one.
Scan ScanText(std::string_view text) {
  Scan s;
  // Locals, so that the stores of bytes don't make the count reload.
  char digits[16];
  size_t count = 0;
  uint8_t kinds = 0;
  for (const char c : text) {
    const uint8_t k = kKind[static_cast<unsigned char>(c)];
    digits[count < 15 ? count : 15] = c;
    count += k & 1u;
    kinds |= k;
  }
  std::memcpy(s.digits, digits, sizeof digits);
  s.count = count;
  s.letter = (kinds & 2u) != 0;
  return s;
}

}  // namespace

RowAdjustment AdjustRow(std::string_view cgc, const std::optional<std::string>& tipo) {
  const Scan scan = ScanText(cgc);
  std::optional<std::string> alphanumeric;
  if (scan.letter) alphanumeric = AlphanumericCnpj(cgc);
  // The masks are positional: the 14 characters of a valid alphanumeric CNPJ
  // take the same one as 14 digits.
  const bool useAlphanumeric = alphanumeric && IsValidCnpj(*alphanumeric);
  if (!useAlphanumeric && scan.count != 11 && scan.count != 14) return {};
  const std::string_view chars =
      useAlphanumeric ? std::string_view(*alphanumeric) : std::string_view(scan.digits, scan.count);
  RowAdjustment result;
  if (auto formatted = FormatTaxNumber(chars)) {
    if (!tipo) result.tipo.emplace(formatted->second);
    result.cgc.emplace(formatted->first);
  }
  return result;
}
