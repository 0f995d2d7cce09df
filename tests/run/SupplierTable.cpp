/*
 * Writes supplier rows to a Paradox table and reads them back as plain strings, so that tests can
 * compare rows before and after a run. Both directions rely on the same four columns in the same
 * order, and RowOf picks one row out of the result by its code.
 */
#include "tests/run/SupplierTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/Pxlib.h"
#include "tools/paradox/TableWriter.h"

namespace testsupport {

void WriteSupplierTable(const std::string& path, const std::vector<SupplierRow>& rows,
                        int cgcSize) {
  using tools::paradox::FieldType;
  tools::paradox::TableOptions options;
  options.tableName = "Cad_Fornecedores";
  tools::paradox::TableWriter out(path,
                                  {{"Fornecedor", FieldType::Alpha, 3},
                                   {"CGC", FieldType::Alpha, cgcSize},
                                   {"Tipo", FieldType::Alpha, 1},
                                   {"Nome", FieldType::Alpha, 40}},
                                  options);
  // The indexes 0 to 3 follow the column list above; reordering one means reordering the other.
  for (const SupplierRow& r : rows) {
    out.SetAlpha(0, r.fornecedor);
    out.SetAlpha(1, r.cgc);
    out.SetAlpha(2, r.tipo);
    out.SetAlpha(3, r.nome);
    out.AppendRow();
  }
  out.Finish();
}

std::vector<SupplierRow> ReadSupplierTable(const std::string& path) {
  const PxlibTable t = ReadWithPxlib(path);
  const std::vector<std::string> names = {"Fornecedor", "CGC", "Tipo", "Nome"};
  // The rows are read by position below, so the count, names and order of the columns are checked
  // first.
  if (t.fields.size() != names.size()) throw std::runtime_error("not a supplier table: " + path);
  for (size_t i = 0; i < names.size(); ++i)
    if (t.fields[i].name != names[i]) throw std::runtime_error("not a supplier table: " + path);
  std::vector<SupplierRow> rows;
  // A field without a value becomes "", so callers can't tell it from empty text.
  for (const PxlibRow& r : t.rows)
    rows.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""), r[3].value_or("")});
  return rows;
}

// The failure is recorded without stopping the caller. With duplicates the last match is returned,
// with none an empty row, so the comparisons that follow still have something to work on.
SupplierRow RowOf(const std::vector<SupplierRow>& rows, const std::string& fornecedor) {
  const SupplierRow* found = nullptr;
  int count = 0;
  for (const SupplierRow& r : rows)
    if (r.fornecedor == fornecedor) {
      found = &r;
      ++count;
    }
  EXPECT_EQ(count, 1) << "rows with Fornecedor " << fornecedor;
  return found ? *found : SupplierRow{};
}

}  // namespace testsupport
