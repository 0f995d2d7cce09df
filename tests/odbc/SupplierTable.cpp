/*
 * Keeps the supplier table in three shapes, with the rows a test starts from and the rows a run
 * must leave, and moves them in and out of a database through an OtherUser connection. CreateTable
 * and ReadTable build their SQL from the shape's names, which already carry any quotes they need.
 * ReadTable drops padding and sorts by supplier code, so its result compares directly with
 * SuppliersBefore and SuppliersAfter whatever the shape.
 */
#include "tests/odbc/SupplierTable.h"

#include <ostream>

namespace odbctest {

const TableShape kPrimaryKeyMixedCase{
    "PrimaryKeyMixedCase",
    R"(CREATE TABLE "Cad_Fornecedores" ("Fornecedor" varchar(3) PRIMARY KEY, "CGC" varchar(20), "Tipo" varchar(1), "Obs" text))",
    R"(CREATE TABLE "Cad_Fornecedores" ("Fornecedor" varchar(3) PRIMARY KEY, "CGC" varchar(20), "Tipo" varchar(1), "Obs" text))",
    R"("Cad_Fornecedores")", R"("Fornecedor")", R"("CGC")", R"("Tipo")"};
const TableShape kNoKeyLowerCase{
    "NoKeyLowerCase",
    "CREATE TABLE cad_fornecedores (fornecedor char(3), cgc char(20), tipo char(1), obs text)",
    "CREATE TABLE cad_fornecedores (fornecedor char(3), cgc char(20), tipo char(1), obs text)",
    "cad_fornecedores", "fornecedor", "cgc", "tipo"};
// The two statements differ only in id: serial for PostgreSQL, integer for SQLite. CreateTable
// supplies the ids itself, so the column's own numbering is not used.
const TableShape kSurrogateKeyUpper{
    "SurrogateKeyUpper",
    R"(CREATE TABLE "CAD_FORNECEDORES" (id serial PRIMARY KEY, "FORNECEDOR" varchar(3), "CGC" varchar(30), "TIPO" char(1), "OBS" text))",
    R"(CREATE TABLE "CAD_FORNECEDORES" (id integer PRIMARY KEY, "FORNECEDOR" varchar(3), "CGC" varchar(30), "TIPO" char(1), "OBS" text))",
    R"("CAD_FORNECEDORES")", R"("FORNECEDOR")", R"("CGC")", R"("TIPO")"};

namespace {

// No value becomes the bare word NULL and the empty value becomes '', so the two stay apart in the
// table. Quotes inside are doubled: a'b gives 'a''b'.
std::string Literal(const Value& v) {
  if (!v) return "NULL";
  std::string quoted = "'";
  for (const char c : *v) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// TableShape has no name for this column, so it is worked out from the table's spelling. A new
// quoted shape gets "Obs" unless it has a case of its own here.
std::string ObsColumn(const TableShape& shape) {
  return std::string(shape.table).find('"') == std::string::npos ? "obs"
         : std::string(shape.table) == R"("CAD_FORNECEDORES")" ? R"("OBS")"
                                                                : R"("Obs")";
}

}  // namespace

void CreateTable(OtherUser& db, Backend backend, const TableShape& shape,
                 const std::vector<Supplier>& rows) {
  db.Exec(backend == Backend::PostgreSQL ? shape.postgresDdl : shape.sqliteDdl);
  int id = 100;
  // Compared by address: a copy of the shape would get no ids. Rows go in last first, so of the
  // seven suppliers 007 gets id 100 and 001 gets 106, and id order is the reverse of Fornecedor
  // order.
  const bool surrogate = &shape == &kSurrogateKeyUpper;
  // Inserted out of order: the run must visit them ordered by Fornecedor.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    db.Exec(std::string("INSERT INTO ") + shape.table + " (" + (surrogate ? "id, " : "") +
            shape.fornecedor + ", " + shape.cgc + ", " + shape.tipo + ", " + ObsColumn(shape) +
            ") VALUES (" + (surrogate ? std::to_string(id++) + ", " : "") +
            Literal(it->fornecedor) + ", " + Literal(it->cgc) + ", " + Literal(it->tipo) + ", " +
            Literal(it->nome) + ")");
}

// A missing CGC or Tipo stays missing, while a missing code or Obs reads as empty.
std::vector<Supplier> ReadTable(OtherUser& db, const TableShape& shape) {
  std::vector<Supplier> out;
  for (const auto& row :
       db.Query(std::string("SELECT ") + shape.fornecedor + ", " + shape.cgc + ", " + shape.tipo +
                ", " + ObsColumn(shape) + " FROM " + shape.table + " ORDER BY " + shape.fornecedor))
    out.push_back({Unpadded(row[0]).value_or(""), Unpadded(row[1]), Unpadded(row[2]), row[3].value_or("")});
  return out;
}

std::vector<Supplier> SuppliersBefore() {
  return {
      {"001", "123.456.789-01", std::nullopt, "obs 001"},
      {"002", "12345678000195", "F", "obs 002"},
      {"003", "123456789012", std::nullopt, "obs 003"},  // 12 digits
      {"004", std::nullopt, std::nullopt, "obs 004"},    // no CGC: never visited
      {"005", "abc", "J", "obs 005"},
      {"006", "111 222 333 44", "J", "obs 006"},         // a J on a CPF stays J
      {"007", "", std::nullopt, "obs 007"},              // empty, not null: visited
  };
}

// Three rows differ from SuppliersBefore: 001 gains its F, while 002 and 006 only have their
// digits punctuated.
std::vector<Supplier> SuppliersAfter() {
  return {
      {"001", "123.456.789-01", "F", "obs 001"},
      {"002", "12.345.678/0001-95", "F", "obs 002"},
      {"003", "123456789012", std::nullopt, "obs 003"},
      {"004", std::nullopt, std::nullopt, "obs 004"},
      {"005", "abc", "J", "obs 005"},
      {"006", "111.222.333-44", "J", "obs 006"},
      {"007", "", std::nullopt, "obs 007"},
  };
}


void PrintTo(const TableShape* shape, std::ostream* out) { *out << shape->name; }

void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

}  // namespace odbctest
