#pragma once
// The supplier rows of the reliability tests, what a run leaves in them, and
// the check every interrupted run must pass: each row holds either its old
// values or its new ones, and no row is missing, added or damaged.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/Supplier.h"

namespace reliability {

using testsupport::Supplier;  // fornecedor unique: 8 digits
using testsupport::Value;

// `count` rows of every kind the run meets (CPF and CNPJ, bare and masked and
// with letters; other digit counts; no CGC; with and without a Tipo), stored
// out of supplier-code order. The same seed gives the same rows.
std::vector<Supplier> MakeSuppliers(int count, uint32_t seed);

// The row as a completed run leaves it.
Supplier Adjusted(const Supplier& s);
std::vector<Supplier> Adjusted(const std::vector<Supplier>& rows);

struct Progress {
  int rows = 0;
  int toChange = 0;  // rows whose new values differ from the old
  int changed = 0;   // of those, the ones already holding their new values
  int broken = 0;    // rows holding neither: must be 0
  std::string firstBroken;
  // Rows still holding their old values that come before a row already
  // holding its new ones: 0 when the new values are a prefix, as a run that
  // writes row by row in order leaves them.
  int gaps = 0;
};
// Compares `now` with `before`, both ordered by supplier code.
Progress OldOrNew(const std::vector<Supplier>& before, const std::vector<Supplier>& now);

}  // namespace reliability

namespace reliability {
// "" when equal; else the first row that differs, or the counts.
std::string Difference(const std::vector<Supplier>& want, const std::vector<Supplier>& got);
// AJC_RELIABILITY_FULL=1: the full figures (docs/reliability.md); else CI's proportionate ones.
bool FullFigures();
}  // namespace reliability
