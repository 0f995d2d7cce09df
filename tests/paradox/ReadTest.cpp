// Reading pxlib-made tables through the engine: order, filter, count, the
// format versions, names matched without regard to case, and the open errors.

#include <gtest/gtest.h>
#include "tests/support/Pxlib.h"

#include <filesystem>

#include "platform/data/Errors.h"
#include "platform/data/paradox/Connection.h"
#include "tests/paradox/SupplierTables.h"
#include "tests/support/TempDir.h"

namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;
using pxtest::EngineTable;
using pxtest::Supplier;
using testsupport::TempDir;

// Checks what the engine presents from tables written by an independent library, pxlib. Each test
// writes a table into a temporary directory, opens it through an EngineTable and compares its
// rows, as text, with lists written out by hand. The two supplier lists and their visible
// counterparts are shared and constant, so the tests stay independent of each other. Filter, order
// and field names have to be set before the table opens, which is also where a missing or mistyped
// column is reported.
const std::vector<Supplier> kUnkeyed = {
    {"003", "123.456.789-01", std::nullopt},
    {"001", "12345678000195", "F"},
    {"002", std::nullopt, "J"},
    {"005", "1234567890123456789012345", "F"},  // the whole column, longer than the field's Size
    {"004", "12 345 678 0001 95", std::nullopt},
    {"004", "second 004", "J"},  // same key: stays after the first
};
// kUnkeyed under EngineTable's default filter and order: 002 has no CGC and drops out, leaving
// five of six rows, sorted by Fornecedor. "-" stands for no value.
const std::vector<std::string> kUnkeyedVisible = {
    "001|12345678000195|F", "003|123.456.789-01|-", "004|12 345 678 0001 95|-",
    "004|second 004|J", "005|1234567890123456789012345|F"};

// Listed in key order because rows are stored in the order given and a keyed table's records must
// ascend by key.
const std::vector<Supplier> kKeyed = {
    {"001", "111", "F"}, {"002", std::nullopt, std::nullopt}, {"003", "333", std::nullopt},
    {"004", "", "J"}, {"005", "555", "J"}};
// 002 and 004 don't pass CGC IS NOT NULL, so three of the five stored rows remain.
const std::vector<std::string> kKeyedVisible = {"001|111|F", "003|333|-", "005|555|J"};

// One table format to try. The version pxlib writes and the version byte the engine sees can
// differ: "4 unkeyed" is written as 50, then stamped 0x09.
struct VersionCase {
  const char* why;
  bool keyed;
  int pxlibVersion;
  int fileVersion;  // the byte at 0x39 after crafting; 0: as pxlib wrote it
  int codePage;
  const char* encoding;
};

// pxlib writes file versions 0x0C and 0x0B; older ones are crafted from its
// files: 0x09 shares the 5.x layout, 3.x has the short header pxlib writes
// for its version 30 (with the version byte and 0x25 set as 3.x has them).
std::string MakeVersion(const TempDir& dir, const VersionCase& c) {
  testsupport::PxlibLayout layout = pxtest::SupplierLayout(c.keyed ? kKeyed : kUnkeyed, c.keyed);
  layout.fileVersion = c.pxlibVersion;
  layout.codePage = c.codePage;
  const std::string path = dir.file("Cad_Fornecedores.DB");
  testsupport::MakeWithPxlib(path, layout);
  // The version byte is changed in a copy of the whole file, which is then written back over
  // pxlib's.
  if (c.fileVersion != 0) {
    std::string bytes = testsupport::ReadFile(path);
    bytes[0x39] = static_cast<char>(c.fileVersion);
    // Four bytes are replaced by four NULs, so the length stays the same and nothing behind them
    // moves. Of the crafted versions, 0x03 and 0x04 get this; 0x09 keeps what pxlib wrote there.
    if (c.fileVersion <= 4) bytes.replace(0x25, 4, 4, '\0');  // 3.x: 0 means not encrypted
    testsupport::WriteFile(path, bytes);
  }
  return path;
}

// The engine's table doesn't show the encoding: ask the driver.
std::unique_ptr<platform::data::DriverCursor> OpenCursor(const std::string& dir) {
  platform::data::DriverParams params;
  params.path = dir;
  platform::data::CursorRequest request;
  request.tableName = "Cad_Fornecedores";
  request.fieldNames = {"CGC"};
  // Connect's result is a temporary that ends with this statement, so the cursor has to work
  // without the caller holding the connection.
  return platform::data::paradox::Connect(params)->OpenCursor(request);
}

TEST(ParadoxRead, OrdersFiltersAndCountsEveryVersion) {
  const VersionCase cases[] = {
      {"7 keyed", true, 70, 0, 1252, "CP1252"},
      {"7 unkeyed", false, 70, 0, 850, "CP850"},
      {"5 keyed", true, 50, 0, 1252, "CP1252"},
      {"5 unkeyed", false, 50, 0, 437, "CP437"},
      {"4 unkeyed", false, 50, 0x09, 850, "CP850"},
      {"3.5 unkeyed", false, 30, 0x04, 850, "CP1252"},  // 3.x records no code page
      {"3.0 keyed", true, 30, 0x03, 850, "CP1252"},
  };
  for (const VersionCase& c : cases) {
    // A new directory for each case: the file name is the same each time, and a keyed case's .PX
    // must not end up beside the next unkeyed table.
    TempDir dir;
    MakeVersion(dir, c);
    EngineTable t(dir.path());
    // Rows opens the table, so it comes before RecordCount, which counts only the rows that pass
    // the filter.
    EXPECT_EQ(t.Rows(), c.keyed ? kKeyedVisible : kUnkeyedVisible) << c.why;
    EXPECT_EQ(t.table.RecordCount(), c.keyed ? 3 : 5) << c.why;
    EXPECT_EQ(OpenCursor(dir.path())->Encoding(), c.encoding) << c.why;
  }
}

struct FilterCase {
  const char* why;
  std::string filter;
  std::string index;
  std::vector<std::string> want;
};

// All cases read the one unkeyed table. Ordering by Codigo puts 002 first, where Fornecedor would
// put 001, so the sort must use a column that none of the three fields presents.
TEST(ParadoxRead, FilterAndOrderAreOptional) {
  TempDir dir;
  testsupport::MakeWithPxlib(dir.file("Cad_Fornecedores.DB"), pxtest::SupplierLayout(kUnkeyed, false));
  const FilterCase cases[] = {
      {"no value in CGC", "CGC IS NULL", "Fornecedor", {"002|-|J"}},
      {"no value in Tipo", "tipo is null", "Fornecedor", {"003|123.456.789-01|-", "004|12 345 678 0001 95|-"}},
      {"no filter", "", "Fornecedor",
       {"001|12345678000195|F", "002|-|J", "003|123.456.789-01|-", "004|12 345 678 0001 95|-",
        "004|second 004|J", "005|1234567890123456789012345|F"}},
      {"no order: the block chain's", "CGC IS NOT NULL", "",
       {"003|123.456.789-01|-", "001|12345678000195|F", "005|1234567890123456789012345|F",
        "004|12 345 678 0001 95|-", "004|second 004|J"}},
      {"ordered by a Long column not presented", "", "Codigo",  // blanks first, in chain order
       {"002|-|J", "004|second 004|J", "003|123.456.789-01|-", "001|12345678000195|F",
        "005|1234567890123456789012345|F", "004|12 345 678 0001 95|-"}},
  };
  for (const FilterCase& c : cases) {
    // Built anew for each case, so the filter and order are in place before Rows opens the table.
    EngineTable t(dir.path(), "Cad_Fornecedores", c.filter, c.index);
    EXPECT_EQ(t.Rows(), c.want) << c.why;
  }
}

// File name, filter column, index field and presented field each differ in case from the table's
// own spelling; the second table also names the extension.
TEST(ParadoxRead, NamesMatchWithoutRegardToCase) {
  TempDir dir;
  testsupport::MakeWithPxlib(dir.file("CAD_FORNECEDORES.DB"), pxtest::SupplierLayout(kUnkeyed, false));
  EngineTable t(dir.path(), "Cad_Fornecedores", "cgc IS NOT NULL", "FORNECEDOR");
  t.cgc.SetFieldName("cgc");
  EXPECT_EQ(t.Rows(), kUnkeyedVisible);

  EngineTable withExtension(dir.path(), "cad_fornecedores.db");
  EXPECT_EQ(withExtension.Rows(), kUnkeyedVisible);
}

TEST(ParadoxRead, EmptyPathIsTheCurrentDirectory) {
  TempDir dir;
  testsupport::MakeWithPxlib(dir.file("Cad_Fornecedores.DB"), pxtest::SupplierLayout(kUnkeyed, false));
  // Must come before the table opens. Declared after dir, it also ends before dir does.
  testsupport::ScopedCwd cwd(dir.path());
  EngineTable t("");
  EXPECT_EQ(t.Rows(), kUnkeyedVisible);
}

struct OpenErrorCase {
  const char* why;
  std::string path;   // relative to the temporary directory
  std::string table;
  std::string cgcField;
  ErrorCategory category;
  std::string message;  // contained in the error's text
};

// Each case spoils one thing: the directory, the table name or the column behind the cgc field.
// The message repeats the field name as it was asked for: 'cadastro', though the column is
// Cadastro.
TEST(ParadoxRead, OpenErrorsSayWhatIsMissing) {
  TempDir dir;
  testsupport::PxlibLayout layout = pxtest::SupplierLayout(kUnkeyed, false);
  testsupport::MakeWithPxlib(dir.file("Cad_Fornecedores.DB"), layout);
  const OpenErrorCase cases[] = {
      {"missing directory", "/nowhere", "Cad_Fornecedores", "CGC", ErrorCategory::NotFound,
       dir.path() + "/nowhere"},
      {"missing table", "", "Fornecedores", "CGC", ErrorCategory::NotFound,
       dir.path() + "/Fornecedores.DB"},
      {"missing column", "", "Cad_Fornecedores", "CNPJ", ErrorCategory::NotFound,
       "Field 'CNPJ' not found"},
      {"Long column", "", "Cad_Fornecedores", "Codigo", ErrorCategory::TypeMismatch,
       "Type mismatch for field 'Codigo', expecting: String actual: Integer"},
      {"Date column", "", "Cad_Fornecedores", "cadastro", ErrorCategory::TypeMismatch,
       "Type mismatch for field 'cadastro', expecting: String actual: Date"},
      {"Number column", "", "Cad_Fornecedores", "Saldo", ErrorCategory::TypeMismatch,
       "expecting: String actual: Float"},
      {"BCD column", "", "Cad_Fornecedores", "Limite", ErrorCategory::TypeMismatch,
       "expecting: String actual: BCD"},
      {"Bytes column", "", "Cad_Fornecedores", "Marca", ErrorCategory::TypeMismatch,
       "expecting: String actual: Bytes"},
  };
  for (const OpenErrorCase& c : cases) {
    EngineTable t(dir.path() + c.path, c.table);
    // Only the field is renamed. The default filter and order still name columns that exist, so
    // the error can come only from the field.
    t.cgc.SetFieldName(c.cgcField);
    try {
      t.table.Open();
      // Reached only when Open doesn't throw. It records the failure without ending the test, so
      // the remaining cases still run.
      ADD_FAILURE() << c.why << ": opened";
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Category(), c.category) << c.why;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.why << ": " << e.what();
    }
  }
}

// Opening the database succeeds even for a directory that doesn't exist; as the "missing
// directory" case above shows, the error comes when a table is opened.
TEST(ParadoxRead, AStandardConnectionChecksNothingOnDisk) {
  EngineTable t("/no/such/directory");
  EXPECT_NO_THROW(t.database.Open());
  EXPECT_TRUE(t.database.Connected());
}

}  // namespace
