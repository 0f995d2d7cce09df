/*
 * Makes supplier rows from a seed, works out what a completed run should leave in them and
 * compares that with rows read back. The expected values come from the program's own DigitsOnly
 * and FormatTaxNumber, so a test that uses them checks which rows were written and how completely,
 * not the masking rules themselves. OldOrNew and Difference pair rows by position, so both lists
 * must be in the same order; MakeSuppliers returns its rows shuffled.
 */
#include "tests/reliability/Suppliers.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <random>
#include <sstream>

#include "adjust/TaxNumber.h"

namespace reliability {

namespace {

std::string Digits(std::mt19937& rng, int n) {
  std::string d;
  for (int i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
  return d;
}

// Dereferences the result unchecked, so `d` must have a length that FormatTaxNumber accepts; the
// callers here pass 11 or 14 digits.
std::string Masked(const std::string& d) { return FormatTaxNumber(d)->first; }

Value Cgc(std::mt19937& rng) {
  switch (rng() % 10) {
    case 0: return std::nullopt;                               // not visited
    case 1: return Digits(rng, 11);                            // CPF
    case 2: return Digits(rng, 14);                            // CNPJ
    case 3: return Masked(Digits(rng, 11));                    // already masked
    case 4: return Masked(Digits(rng, 14));
    case 5: return " " + Digits(rng, 2) + " " + Digits(rng, 12) + " ";  // blanks inside
    case 6: return "CPF " + Digits(rng, 11);                   // letters dropped
    case 7: return Digits(rng, 10);                            // kept as stored
    case 8: return Digits(rng, 12) + "-" + Digits(rng, 1);     // 13 digits, kept
    default: return "ISENTO";
  }
}

}  // namespace

std::vector<Supplier> MakeSuppliers(int count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Supplier> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    char code[12];
    std::snprintf(code, sizeof code, "%08d", i);
    // Drawn apart from the CGC, so a row may hold a type that disagrees with its digit count, such
    // as J on a CPF.
    const auto t = rng() % 3;
    rows.push_back({code, Cgc(rng), t == 0 ? Value{} : Value{t == 1 ? "F" : "J"},
                    "Fornecedor " + std::to_string(i)});
  }
  std::shuffle(rows.begin(), rows.end(), rng);  // file order is not code order
  return rows;
}

Supplier Adjusted(const Supplier& s) {
  if (!s.cgc) return s;
  const auto formatted = FormatTaxNumber(DigitsOnly(*s.cgc));
  if (!formatted) return s;
  Supplier a = s;
  // Only a missing type is filled in: a bare CPF stored with J gets its mask and keeps the J.
  if (!a.tipo) a.tipo = formatted->second;
  a.cgc = formatted->first;
  return a;
}

std::vector<Supplier> Adjusted(const std::vector<Supplier>& rows) {
  std::vector<Supplier> out;
  out.reserve(rows.size());
  for (const Supplier& s : rows) out.push_back(Adjusted(s));
  return out;
}

Progress OldOrNew(const std::vector<Supplier>& before, const std::vector<Supplier>& now) {
  Progress p;
  p.rows = static_cast<int>(now.size());
  if (now.size() != before.size()) {
    p.broken = 1;
    p.firstBroken = std::to_string(before.size()) + " rows before, " +
                    std::to_string(now.size()) + " now";
    return p;
  }
  int stillOld = 0;  // rows to change that hold their old values, so far
  for (size_t i = 0; i < now.size(); ++i) {
    const Supplier next = Adjusted(before[i]);
    if (next != before[i]) ++p.toChange;
    // Tested before the new values because a row that needs no change equals both; it must not
    // count as changed.
    if (now[i] == before[i]) {
      if (next != before[i]) ++stillOld;
      continue;
    }
    if (now[i] == next) {
      ++p.changed;
      // Taken only at a changed row, so old rows after the last new one don't count. With four
      // rows to change reading old, new, old, new, this sets 1 and then 2.
      p.gaps = stillOld;
      continue;
    }
    if (p.broken++ == 0) {
      std::ostringstream s;
      s << "row " << i << " was " << before[i] << ", is " << now[i];
      p.firstBroken = s.str();
    }
  }
  return p;
}

}  // namespace reliability

namespace reliability {

std::string Difference(const std::vector<Supplier>& want, const std::vector<Supplier>& got) {
  std::ostringstream s;
  // The common part is compared before the sizes, so a row missing from the middle is reported
  // where the lists first part.
  for (size_t i = 0; i < want.size() && i < got.size(); ++i)
    if (want[i] != got[i]) {
      s << "row " << i << ": want " << want[i] << ", got " << got[i];
      return s.str();
    }
  if (want.size() != got.size()) s << want.size() << " rows wanted, " << got.size() << " got";
  return s.str();
}

bool FullFigures() {
  const char* full = std::getenv("AJC_RELIABILITY_FULL");
  return full && std::string(full) == "1";
}

}  // namespace reliability
