/*
 * Builds the supplier table's layout for pxlib and reads the resulting file back through the
 * engine's components. SupplierLayout turns a short list of suppliers into full rows whose other
 * columns are derived from the row number, so that a test can tell if a write touched them.
 * EngineTable connects a database, a table and three fields in its constructor but opens nothing;
 * Rows() does that, which leaves a test free to change names first.
 */
#include "tests/paradox/SupplierTables.h"

#include "tests/support/Pxlib.h"

namespace pxtest {

testsupport::PxlibLayout SupplierLayout(const std::vector<Supplier>& suppliers, bool keyed, int cgcLength) {
  testsupport::PxlibLayout layout;
  layout.columns = {{"Fornecedor", pxfAlpha, 3}, {"CGC", pxfAlpha, cgcLength}, {"Tipo", pxfAlpha, 1},
                  {"Codigo", pxfLong}, {"Cadastro", pxfDate}, {"Saldo", pxfNumber},
                  {"Limite", pxfBCD, 2}, {"Marca", pxfBytes, 4}, {"Nome", pxfAlpha, 30}};
  layout.keyFields = keyed ? 1 : 0;
  int n = 0;
  for (const Supplier& s : suppliers) {
    ++n;
    // Blank numbers among them: a row with no Codigo or Saldo must stay blank.
    layout.rows.push_back({s.fornecedor, s.cgc, s.tipo,
                         n % 3 == 0 ? Value() : Value(std::to_string(1000 + n)),
                         std::to_string(730000 + n), n % 4 == 0 ? Value() : Value("-12.5"),
                         "123.45", std::string("\x01\x00\xFF", 3) + static_cast<char>(n),
                         "Fornecedor n\xFA" "mero " + std::to_string(n)});
  }
  return layout;
}

size_t SupplierColumnOffset(const testsupport::PxlibLayout& layout, size_t index) {
  size_t offset = 0;
  for (size_t i = 0; i < index; ++i) {
    switch (layout.columns[i].type) {
      case pxfLong: case pxfDate: offset += 4; break;
      case pxfNumber: offset += 8; break;
      // A BCD column takes 17 bytes whatever its decimals, so its length isn't used. Saldo, at
      // index 5, starts at 3 + 25 + 1 + 4 + 4 = 37.
      case pxfBCD: offset += 17; break;
      default: offset += static_cast<size_t>(layout.columns[i].length);
    }
  }
  return offset;
}

EngineTable::EngineTable(const std::string& dir, const std::string& tableName,
                         const std::string& filter, const std::string& indexField) {
  // Gives each instance its own database name, so two that are alive at once don't share one.
  static int serial = 0;
  const std::string name = "ParadoxTest" + std::to_string(++serial);
  database.SetDatabaseName(name);
  database.SetDriverName("STANDARD");
  database.Params().Add("PATH=" + dir);
  database.SetLoginPrompt(false);
  table.SetDatabaseName(name);
  table.SetTableName(tableName);
  table.SetIndexFieldNames(indexField);
  table.SetFilter(filter);
  table.SetFiltered(!filter.empty());
  fornecedor.SetFieldName("Fornecedor");
  fornecedor.SetSize(3);
  cgc.SetFieldName("CGC");
  tipo.SetFieldName("Tipo");
  tipo.SetSize(1);
  fornecedor.SetDataSet(&table);
  cgc.SetDataSet(&table);
  tipo.SetDataSet(&table);
}

std::vector<std::string> EngineTable::Rows() {
  table.Open();
  std::vector<std::string> rows;
  const auto text = [](const platform::data::TStringField& f) {
    return f.IsNull() ? std::string("-") : f.AsString();
  };
  // Counted after Open and before moving, then used as the loop's limit.
  const int n = table.RecordCount();
  for (int i = 0; i < n; ++i) {
    rows.push_back(text(fornecedor) + "|" + text(cgc) + "|" + text(tipo));
    table.Next();
  }
  return rows;
}

}  // namespace pxtest
