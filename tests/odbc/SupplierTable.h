#pragma once
// The supplier rows every ODBC test starts from, in tables of several shapes,
// and what a run must leave in them.

#include <optional>
#include <string>
#include <vector>

#include "tests/odbc/OtherUser.h"
#include "tests/support/Supplier.h"
#include "tests/odbc/TestSite.h"

namespace odbctest {

struct TableShape {
  const char* name;
  const char* postgresDdl;
  const char* sqliteDdl;
  // The names as SQL must spell them, quoted where the table was made so.
  const char* table;
  const char* fornecedor;
  const char* cgc;
  const char* tipo;
};

extern const TableShape kPrimaryKeyMixedCase;  // "Cad_Fornecedores", key Fornecedor, VARCHAR
extern const TableShape kNoKeyLowerCase;       // cad_fornecedores, no key, CHAR(n)
extern const TableShape kSurrogateKeyUpper;    // "CAD_FORNECEDORES", integer key id

using testsupport::Supplier;  // nome: the table's Obs column
using testsupport::Value;

// Makes the table and fills it with `rows` (obs: "obs <fornecedor>").
void CreateTable(OtherUser& db, Backend backend, const TableShape& shape,
                 const std::vector<Supplier>& rows);
// The rows as stored, ordered by Fornecedor, CHAR padding dropped.
std::vector<Supplier> ReadTable(OtherUser& db, const TableShape& shape);

// Before a run, and after it.
std::vector<Supplier> SuppliersBefore();
std::vector<Supplier> SuppliersAfter();
inline constexpr int kVisibleSuppliers = 6;
inline constexpr int kChangedSuppliers = 3;

// Test names show the shape's name.
void PrintTo(const TableShape* shape, std::ostream* out);
void PrintTo(Backend backend, std::ostream* out);

}  // namespace odbctest
