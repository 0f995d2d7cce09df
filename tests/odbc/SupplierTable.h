#pragma once
// The supplier rows every ODBC test starts from, in tables of several shapes,
// and what a run must leave in them.

#include <optional>
#include <string>
#include <vector>

#include "tests/odbc/OtherUser.h"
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
extern const TableShape* const kShapes[3];

using Value = std::optional<std::string>;
struct StoredSupplier {
  std::string fornecedor;
  Value cgc, tipo, obs;
  bool operator==(const StoredSupplier&) const = default;
};

// Makes the table and fills it with `rows` (obs: "obs <fornecedor>").
void CreateTable(OtherUser& db, Backend backend, const TableShape& shape,
                 const std::vector<StoredSupplier>& rows);
// The rows as stored, ordered by Fornecedor, CHAR padding dropped.
std::vector<StoredSupplier> ReadTable(OtherUser& db, const TableShape& shape);

// Before a run, and after it.
std::vector<StoredSupplier> SuppliersBefore();
std::vector<StoredSupplier> SuppliersAfter();
inline constexpr int kVisibleSuppliers = 6;
inline constexpr int kChangedSuppliers = 3;

std::ostream& operator<<(std::ostream& out, const StoredSupplier& s);
// Test names show the shape's name.
void PrintTo(const TableShape* shape, std::ostream* out);
void PrintTo(Backend backend, std::ostream* out);

}  // namespace odbctest
