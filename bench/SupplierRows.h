#pragma once
// The bench's supplier rows: the same rows for every back-end, made from the
// row number alone, so a table can be rebuilt or checked without storing it.
//
// The mix, per 1000 rows:
//   400 raw 11 digits (half of them without Tipo)
//   300 raw 14 digits (half of them without Tipo)
//   200 already masked, with their Tipo
//   100 other: 40 of another digit count, 30 masked without Tipo, 30 without CGC
// A first run changes 73% of the rows, a second none.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/Mask.h"

namespace bench {

inline constexpr int kFornecedorSize = 8;  // 3 characters allow too few codes
inline constexpr int kNomeSize = 40;
inline constexpr int kCgcSize = 20;
inline constexpr int kCidadeSize = 24;

struct SupplierRow {
  std::string fornecedor;
  std::string nome;
  std::optional<std::string> cgc;
  std::optional<std::string> tipo;
  std::string cidade;
  std::string uf;
};

inline std::uint64_t Mix(std::uint64_t x) {  // splitmix64
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

inline std::string Digits(std::uint64_t seed, int count) {
  std::string d;
  for (int i = 0; i < count; ++i) {
    seed = Mix(seed);
    d += static_cast<char>('0' + seed % 10);
  }
  return d;
}

// Fills the 'd's of a mask with the digits, in order.
inline std::string FillMask(const std::string& digits, const char* mask) {
  std::string out(mask);
  std::size_t next = 0;
  for (char& c : out)
    if (c == 'd') c = digits[next++];
  return out;
}

inline std::string MaskCpf(const std::string& d) { return FillMask(d, "ddd.ddd.ddd-dd"); }
inline std::string MaskCnpj(const std::string& d) { return FillMask(d, "dd.ddd.ddd/dddd-dd"); }

// Row `i`, counted from 0; supplier codes ascend with it.
inline SupplierRow MakeSupplierRow(std::uint64_t i) {
  static const char* const kCities[] = {"Sao Paulo", "Rio de Janeiro", "Belo Horizonte",
                                        "Curitiba", "Porto Alegre", "Recife", "Salvador",
                                        "Fortaleza"};
  static const char* const kStates[] = {"SP", "RJ", "MG", "PR", "RS", "PE", "BA", "CE"};
  SupplierRow r;
  char code[16];
  std::snprintf(code, sizeof code, "%0*llu", kFornecedorSize,
                static_cast<unsigned long long>(i + 1));
  r.fornecedor = code;
  r.nome.append("Fornecedor ").append(r.fornecedor).append(" Comercio Ltda");
  const std::uint64_t h = Mix(i);
  r.cidade = kCities[(h >> 20) % 8];
  r.uf = kStates[(h >> 20) % 8];
  const int kind = static_cast<int>(h % 1000);
  const bool withTipo = (h >> 12) % 2 == 0;
  if (kind < 400) {
    r.cgc = Digits(h, 11);
    if (withTipo) r.tipo.emplace(1, 'F');
  } else if (kind < 700) {
    r.cgc = Digits(h, 14);
    if (withTipo) r.tipo.emplace(1, 'J');
  } else if (kind < 800) {
    r.cgc = MaskCpf(Digits(h, 11));
    r.tipo.emplace(1, 'F');
  } else if (kind < 900) {
    r.cgc = MaskCnpj(Digits(h, 14));
    r.tipo.emplace(1, 'J');
  } else if (kind < 940) {
    static const int kOtherCounts[] = {10, 12, 13, 15};
    r.cgc = Digits(h, kOtherCounts[(h >> 24) % 4]);
    if (kind % 2 == 0) r.cgc->insert(0, 1, '+');
    if (withTipo) r.tipo.emplace(1, 'J');
  } else if (kind < 970) {
    r.cgc = kind % 2 == 0 ? MaskCpf(Digits(h, 11)) : MaskCnpj(Digits(h, 14));
  }
  return r;
}

struct TaxFields {
  std::string cgc;
  std::optional<std::string> tipo;
};

// What a run writes into a row holding `cgc` and `tipo`: the CGC masked, an
// empty Tipo filled; the values as they are when the rule leaves them alone.
inline TaxFields AdjustTaxFields(const std::string& cgc, const std::optional<std::string>& tipo) {
  const Masked m = MaskTaxNumber(cgc.data(), cgc.size());
  if (m.size == 0) return {cgc, tipo};
  return {std::string(m.text, m.size), tipo ? tipo : std::string(1, m.tipo)};
}

// Row `i` as a run leaves it.
inline SupplierRow AdjustedSupplierRow(std::uint64_t i) {
  SupplierRow r = MakeSupplierRow(i);
  if (!r.cgc) return r;
  TaxFields f = AdjustTaxFields(*r.cgc, r.tipo);
  r.cgc = std::move(f.cgc);
  r.tipo = std::move(f.tipo);
  return r;
}

}  // namespace bench
