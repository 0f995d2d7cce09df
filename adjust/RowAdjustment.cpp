#include "adjust/RowAdjustment.h"

#include "adjust/CheckDigits.h"

namespace {

// One pass over the text: its digits (up to the 14 a mask takes) and whether
// it holds a letter. A text without letters can't be an alphanumeric CNPJ,
// which needs one after its label: most rows are settled here.
struct Scan {
  char digits[14];
  size_t count = 0;  // every digit, also those past the 14 kept
  bool letter = false;
};

Scan ScanText(std::string_view text) {
  Scan s;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      if (s.count < sizeof s.digits) s.digits[s.count] = c;
      ++s.count;
    } else if (static_cast<unsigned char>((c | 0x20) - 'a') < 26) {
      s.letter = true;
    }
  }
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
