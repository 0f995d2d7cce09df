#include "adjust/RowAdjustment.h"

#include "adjust/CheckDigits.h"

RowAdjustment AdjustRow(std::string_view cgc, const std::optional<std::string>& tipo) {
  const std::optional<std::string> alphanumeric = AlphanumericCnpj(cgc);
  // The masks are positional: the 14 characters of a valid alphanumeric CNPJ
  // take the same one as 14 digits.
  const std::string chars =
      alphanumeric && IsValidCnpj(*alphanumeric) ? *alphanumeric : DigitsOnly(cgc);
  RowAdjustment result;
  if (auto formatted = FormatTaxNumber(chars)) {
    if (!tipo) result.tipo = formatted->second;
    result.cgc.emplace(formatted->first);
  }
  return result;
}
