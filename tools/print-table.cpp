// print-table FILE.DB: prints Fornecedor, CGC and Tipo of every row of a
// supplier table, in the table's own order, read through the engine.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Exception.h"
#include "platform/data/TDatabase.h"
#include "platform/data/TStringField.h"
#include "platform/data/TTable.h"

namespace {

using platform::data::TDatabase;
using platform::data::TStringField;
using platform::data::TTable;

struct Row {
  std::string fornecedor, cgc, tipo;
};

// file needs its directory part: the directory goes into PATH and the name without extension
// becomes the table name. main passes an absolute path for this reason.
std::vector<Row> ReadRows(const std::filesystem::path& file) {
  TDatabase database;
  database.SetDatabaseName("print-table");
  database.SetDriverName("STANDARD");
  database.SetLoginPrompt(false);
  database.Params().Add("PATH=" + file.parent_path().string());
  database.Params().Add("DEFAULT DRIVER=PARADOX");

  TTable table;
  // Declared after table, so they are destroyed before the table they point to.
  TStringField fornecedor, cgc, tipo;
  table.SetDatabaseName("print-table");
  table.SetTableName(file.stem().string());
  fornecedor.SetFieldName("Fornecedor");
  fornecedor.SetSize(3);
  fornecedor.SetDataSet(&table);
  cgc.SetFieldName("CGC");
  cgc.SetDataSet(&table);
  tipo.SetFieldName("Tipo");
  tipo.SetSize(1);
  tipo.SetDataSet(&table);

  std::vector<Row> rows;
  table.Open();
  // The count is taken once and bounds the loop; an empty table yields no rows.
  const int n = table.RecordCount();
  for (int i = 0; i < n; ++i) {
    // Rows own their strings, so they outlive the table and can be printed after it is closed.
    rows.push_back({fornecedor.AsString(), cgc.AsString(), tipo.AsString()});
    table.Next();
  }
  table.Close();
  return rows;
}

void Print(const std::vector<Row>& rows) {
  // Starting widths are the lengths of the headings "Fornecedor" and "CGC", so short data can't
  // make a column narrower than its title.
  size_t w1 = 10, w2 = 3;
  for (const Row& r : rows) {
    w1 = std::max(w1, r.fornecedor.size());
    w2 = std::max(w2, r.cgc.size() + 2);  // quoted, so blanks show
  }
  const auto line = [&](const std::string& a, const std::string& b, const std::string& c) {
    // The * width in printf takes an int, hence the casts. Widths count bytes, not characters.
    std::printf("%-*s  %-*s  %s\n", static_cast<int>(w1), a.c_str(), static_cast<int>(w2),
                b.c_str(), c.c_str());
  };
  line("Fornecedor", "CGC", "Tipo");
  line(std::string(w1, '-'), std::string(w2, '-'), "----");
  for (const Row& r : rows) line(r.fornecedor, "\"" + r.cgc + "\"", r.tipo);
  std::printf("(%zu linhas)\n", rows.size());
}

}  // namespace

// Exit code 0 is success, 1 a failure while reading or printing, 2 wrong usage. Messages go to
// stderr, leaving stdout to the table.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Uso: print-table ARQUIVO.DB\n");
    return 2;
  }
  try {
    // All rows are read before the first line is printed, so a read error leaves no partial table
    // on stdout.
    Print(ReadRows(std::filesystem::absolute(argv[1])));
    return 0;
  } catch (const platform::Exception& e) {
    std::fprintf(stderr, "print-table: %s\n", platform::ErrorReportText(e.Message()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print-table: %s\n", e.what());
    return 1;
  }
}
