#pragma once
// The contract table's names as SQL spells them for one shape: quoted exactly
// as written, or bare so that the DBMS folds them its own way.

#include <string>

#include "tests/contract/Backend.h"

namespace contract {

inline std::string SqlName(const Shape& shape, const std::string& mixed) {
  return shape.mixedCase ? "\"" + mixed + "\"" : mixed;
}

// CREATE TABLE of the shape, with extra columns before and after when it has them,
// and Nome between Fornecedor and CGC when it asks for that.
inline std::string CreateTableSql(const Shape& shape) {
  const auto n = [&](const char* name) { return SqlName(shape, name); };
  std::string sql = "CREATE TABLE " + n("Cad_Fornecedores") + " (";
  if (shape.surrogateKey) sql += n("Id") + " INTEGER NOT NULL, ";
  if (shape.extraColumns) sql += n("Codigo") + " INTEGER, ";
  sql += n("Fornecedor") + " CHAR(3) NOT NULL, ";
  if (shape.nomeBetween) sql += n("Nome") + " VARCHAR(30), ";
  sql += n("CGC") + (shape.charCgc ? " CHAR(" : " VARCHAR(") + std::to_string(kCgcWidth) + "), " + n("Tipo") +
         " CHAR(1)";
  if (shape.extraColumns && !shape.nomeBetween) sql += ", " + n("Nome") + " VARCHAR(30)";
  if (shape.surrogateKey) sql += ", PRIMARY KEY (" + n("Id") + ")";
  else if (shape.keyed) sql += ", PRIMARY KEY (" + n("Fornecedor") + ")";
  return sql + ")";
}

// INSERT of one row: the values Fornecedor, CGC, Tipo, after the Id when the
// shape has one. Ids run against the rows' order, so the key's order is not the cursor's.
inline std::string InsertSql(const Shape& shape, const std::string& values, int row) {
  const auto n = [&](const char* name) { return SqlName(shape, name); };
  std::string columns = n("Fornecedor") + ", " + n("CGC") + ", " + n("Tipo");
  std::string all = values;
  if (shape.surrogateKey) {
    columns = n("Id") + ", " + columns;
    all = std::to_string(1000 - row) + ", " + values;
  }
  return "INSERT INTO " + n("Cad_Fornecedores") + " (" + columns + ") VALUES (" + all + ")";
}

inline std::string SelectSql(const Shape& shape) {
  const auto n = [&](const char* name) { return SqlName(shape, name); };
  return "SELECT " + n("Fornecedor") + ", " + n("CGC") + ", " + n("Tipo") + " FROM " +
         n("Cad_Fornecedores") + " ORDER BY 1";
}

inline std::string UpdateSql(const Shape& shape, const std::string& assignment) {
  const auto n = [&](const char* name) { return SqlName(shape, name); };
  return "UPDATE " + n("Cad_Fornecedores") + " SET " + assignment + " WHERE " + n("Fornecedor") +
         " = ";
}

inline std::string Unpadded(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}
inline testsupport::Value UnpaddedValue(testsupport::Value v) {
  if (v) *v = Unpadded(*v);
  return v;
}

}  // namespace contract
