#pragma once
// The supplier table the tests use, made by pxlib, and the engine's view of
// it: TDatabase "STANDARD" with PATH, TTable, the three TStringFields.

#include <string>
#include <vector>

#include "platform/data/TDatabase.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"
#include "tests/support/Pxlib.h"
#include "tests/support/Supplier.h"

namespace pxtest {

using testsupport::Supplier;
using testsupport::Value;

// Fornecedor A3 (the key when keyed), CGC A<cgcLength>, Tipo A1, then columns
// of other types the engine never presents: Codigo Long, Cadastro Date,
// Saldo Number, Limite BCD, Marca Bytes 4, Nome A30. Rows are stored in the
// order given.
testsupport::PxlibLayout SupplierLayout(const std::vector<Supplier>& suppliers, bool keyed, int cgcLength = 25);

// Byte offset of column `index` within a record of SupplierLayout.
size_t SupplierColumnOffset(const testsupport::PxlibLayout& layout, size_t index);

class EngineTable {
 public:
  explicit EngineTable(const std::string& dir, const std::string& tableName = "Cad_Fornecedores",
                       const std::string& filter = "CGC IS NOT NULL",
                       const std::string& indexField = "Fornecedor");
  // "Fornecedor|CGC|Tipo" of every visible row, "-" for no value; opens the table.
  std::vector<std::string> Rows();

  platform::data::TDatabase database;
  platform::data::TTable table;
  platform::data::TStringField fornecedor;
  platform::data::TStringField cgc;
  platform::data::TStringField tipo;
};

}  // namespace pxtest
