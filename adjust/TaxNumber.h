#pragma once
// Tax numbers as the supplier register stores them: single-byte text.
//   11 digits, a CPF:  000.000.000-00      person type "F"
//   14 digits, a CNPJ: 00.000.000/0000-00  person type "J"
// No check digit is verified; masks are positional only.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The longest text the masks give: the CNPJ mask.
inline constexpr int kLongestMask = 18;

// A masked tax number, held in place: a run masks a row at a time, and a
// CNPJ's 18 characters are too many for a short std::string.
class MaskedTaxNumber {
 public:
  std::string_view View() const { return {chars_, size_}; }
  operator std::string_view() const { return View(); }
  operator std::string() const { return std::string(View()); }
  size_t size() const { return size_; }

  friend bool operator==(const MaskedTaxNumber& a, std::string_view b) { return a.View() == b; }

 private:
  // Only a mask is held: `text` has at most kLongestMask characters.
  explicit MaskedTaxNumber(std::string_view text);
  friend std::optional<std::pair<MaskedTaxNumber, std::string_view>> FormatTaxNumber(
      std::string_view digits);

  char chars_[kLongestMask];
  size_t size_;
};

// The bytes '0' to '9' of the text, in order; every other byte is dropped.
std::string DigitsOnly(std::string_view text);

// The masked text and the person type for 11 or 14 digits; nothing otherwise.
std::optional<std::pair<MaskedTaxNumber, std::string_view>> FormatTaxNumber(std::string_view digits);
