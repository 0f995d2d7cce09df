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

uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Whether all 8 bytes are '0' to '9': high nibble 3, and adding 6 keeps it 3.
bool EightDigits(uint64_t w) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
  return (w & kHigh) == kThrees && ((w + 0x0606060606060606u) & kHigh) == kThrees;
}

// Whether the first n (8 to 16) bytes are all digits, two words overlapping.
bool AllDigits(const char* p, size_t n) { return EightDigits(Load8(p)) && EightDigits(Load8(p + n - 8)); }

// The shapes nearly every row has: 11 or 14 digits, or either of them
// already masked. Taken whole, a word at a time; false for anything else.
bool ScanShaped(std::string_view t, Scan& s) {
  const char* p = t.data();
  char* d = s.digits;
  size_t n;
  if (t.size() == 11 || t.size() == 14) {
    if (AllDigits(p, t.size())) {
      std::memcpy(d, p, 8);
      std::memcpy(d + t.size() - 8, p + t.size() - 8, 8);
      n = t.size();
    } else {
      if (t.size() != 14 || p[3] != '.' || p[7] != '.' || p[11] != '-') return false;
      // 000.000.000-00, each run copied with a size the compiler knows
      std::memcpy(d, p, 3);
      std::memcpy(d + 3, p + 4, 3);
      std::memcpy(d + 6, p + 8, 3);
      std::memcpy(d + 9, p + 12, 2);
      n = 11;
    }
  } else if (t.size() == 18 && p[2] == '.' && p[6] == '.' && p[10] == '/' && p[15] == '-') {
    // 00.000.000/0000-00
    std::memcpy(d, p, 2);
    std::memcpy(d + 2, p + 3, 3);
    std::memcpy(d + 5, p + 7, 3);
    std::memcpy(d + 8, p + 11, 4);
    std::memcpy(d + 12, p + 16, 2);
    n = 14;
  } else {
    return false;
  }
  if (n != t.size() && !AllDigits(d, n)) return false;
  s.count = n;
  s.letter = false;
  return true;
}

// Any other text, a byte at a time without branches on the bytes: every
// byte is stored where the next digit goes, and counts only when it is one.
Scan ScanText(std::string_view text) {
  Scan s;
  if (ScanShaped(text, s)) return s;
  // Locals, so that the stores of bytes don't make the count reload.
  char digits[16] = {};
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
  // Without a letter there is no alphanumeric CNPJ to find: the digits decide.
  AlphanumericCnpj alphanumeric;
  if (scan.letter) {
    alphanumeric = FindAlphanumericCnpj(cgc);
    if (alphanumeric.finding != CnpjFinding::Found && alphanumeric.finding != CnpjFinding::None)
      return {};
  }
  // The masks are positional: the 14 characters of an alphanumeric CNPJ take
  // the same one as 14 digits.
  const bool found = alphanumeric.finding == CnpjFinding::Found;
  if (!found && scan.count != 11 && scan.count != 14) return {};
  const std::string_view chars = found ? alphanumeric.Chars() : std::string_view(scan.digits, scan.count);
  RowAdjustment result;
  if (auto formatted = FormatTaxNumber(chars)) {
    if (!tipo) result.tipo.emplace(formatted->second);
    result.cgc.emplace(formatted->first);
  }
  return result;
}
