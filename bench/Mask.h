#pragma once
// The per-row rule at its cheapest, for the minimal loops: digits only, then
// the CPF or CNPJ mask and its person type. No allocation.

#include <cstddef>

namespace bench {

struct Masked {
  char text[18];
  std::size_t size = 0;  // 0: not 11 or 14 digits, leave the row as it is
  char tipo = 0;
};

inline Masked MaskTaxNumber(const char* p, std::size_t n) {
  char d[15];
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') continue;
    if (count == sizeof d) return {};
    d[count++] = p[i];
  }
  Masked m;
  // Positions of the digits in the mask; the gaps hold the separators.
  static constexpr char kCpf[] = "ddd.ddd.ddd-dd";
  static constexpr char kCnpj[] = "dd.ddd.ddd/dddd-dd";
  const char* pattern;
  if (count == 11) {
    pattern = kCpf;
    m.size = 14;
    m.tipo = 'F';
  } else if (count == 14) {
    pattern = kCnpj;
    m.size = 18;
    m.tipo = 'J';
  } else {
    return m;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < m.size; ++i) m.text[i] = pattern[i] == 'd' ? d[next++] : pattern[i];
  return m;
}

}  // namespace bench
