/*
 * Looks up one table in the ODBC catalog in three steps, each with a statement of its own: find
 * the table, read its columns, read its primary key. The first step settles the catalog, schema
 * and spelling of the name, and the other two ask with exactly those. The transaction is committed
 * after the first step and again at the end. A table for which no columns come back counts as
 * missing.
 */
#include "platform/data/odbc/Catalog.h"

#include <algorithm>
#include <utility>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/FindByName.h"
#include "platform/data/odbc/Connection.h"
#include "platform/data/odbc/Statement.h"
#include "platform/data/odbc/DriverManager.h"

namespace platform::data::odbc {

namespace {

// A missing value becomes a null pointer, which places no restriction on the search; an empty
// string would ask for objects without a catalog or schema. The pointer leads into the string,
// which must outlive the call.
SQLCHAR* Arg(const std::optional<std::string>& s) {
  return s ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(s->c_str())) : nullptr;
}
SQLSMALLINT ArgLength(const std::optional<std::string>& s) { return s ? SQL_NTS : 0; }

std::string Qualified(const TableInfo& t) {
  return t.schema && !t.schema->empty() ? *t.schema + "." + t.name : t.name;
}

}  // namespace

bool ColumnInfo::IsCharacter() const {
  switch (dataType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

// Long and varying types are left out, since a DBMS does not pad them.
bool ColumnInfo::IsFixedWidth() const { return dataType == SQL_CHAR || dataType == SQL_WCHAR; }

const ColumnInfo& TableInfo::Column(std::string_view wanted) const {
  return ColumnByName(columns, wanted,
                      [](const ColumnInfo& c) -> const std::string& { return c.name; }, name);
}

TableInfo DescribeTable(Connection& connection, const std::string& tableName) {
  const std::string doing = "Cannot read the catalog for table " + tableName;
  std::vector<TableInfo> tables;
  {
    Statement stmt(connection);
    // All names are asked for and compared here, because servers differ in how they treat letter
    // case. The type "TABLE" leaves out views and system tables.
    static const std::string kAll = "%";
    static const std::string kType = "TABLE";
    if (!Succeeded(DriverManager().SQLTables(stmt.Handle(), nullptr, 0, nullptr, 0, Arg(kAll), SQL_NTS, Arg(kType),
                             SQL_NTS)))
      stmt.Fail(doing);
    while (stmt.Fetch(doing)) {
      TableInfo t;
      t.catalog = stmt.Text(1, doing);
      t.schema = stmt.Text(2, doing);
      t.name = stmt.Text(3, doing).value_or("");
      // Tables of the same name in different schemas, or differing only in case, are all
      // collected; FindByName then picks one or reports them as ambiguous.
      if (EqualsIgnoreCase(t.name, tableName)) tables.push_back(std::move(t));
    }
  }
  // The catalog is read inside a transaction too; it takes no locks worth keeping.
  connection.Commit(doing.c_str());

  NameMatch match;
  const TableInfo* picked = FindByName(
      tables, tableName, [](const TableInfo& t) -> const std::string& { return t.name; }, match);
  if (picked == nullptr) {
    if (match.ambiguous) {
      std::string names;
      for (const TableInfo& t : tables) names += (names.empty() ? "" : ", ") + Qualified(t);
      throw EDBEngineError(ErrorCategory::General,
                           "Table name " + tableName + " is ambiguous: " + names);
    }
    throw EDBEngineError(ErrorCategory::NotFound, "Table does not exist: " + tableName);
  }
  // A copy, since picked points into the list and the columns and key are still to be added.
  TableInfo table = *picked;

  {
    Statement stmt(connection);
    // SQLColumns takes schema and table name as search patterns but the catalog as plain text, so
    // only the first two are escaped. Unescaped, A_B would also match AXB.
    const std::optional<std::string> schema =
        table.schema ? std::optional<std::string>(connection.Pattern(*table.schema)) : std::nullopt;
    const std::optional<std::string> name = connection.Pattern(table.name);
    static const std::optional<std::string> kAll = std::string("%");
    if (!Succeeded(DriverManager().SQLColumns(stmt.Handle(), Arg(table.catalog), ArgLength(table.catalog),
                              Arg(schema), ArgLength(schema), Arg(name), SQL_NTS, Arg(kAll),
                              SQL_NTS)))
      stmt.Fail(doing);
    while (stmt.Fetch(doing)) {
      const FieldValue columnSchema = stmt.Text(2, doing);
      const FieldValue columnTable = stmt.Text(3, doing);
      ColumnInfo c;
      c.name = stmt.Text(4, doing).value_or("");
      c.dataType = static_cast<SQLSMALLINT>(stmt.Integer(5, doing));
      c.typeName = stmt.Text(6, doing).value_or("");
      // A negative size becomes 0, which stands for unknown; cast to the unsigned type it would
      // turn into a huge number.
      c.columnSize = static_cast<SQLULEN>(std::max<SQLLEN>(0, stmt.Integer(7, doing)));
      c.decimalDigits = static_cast<SQLSMALLINT>(stmt.Integer(9, doing));
      // Drivers without a pattern escape may return look-alikes: keep this table's.
      if (columnTable.value_or("") == table.name &&
          (!columnSchema || !table.schema || *columnSchema == *table.schema))
        table.columns.push_back(std::move(c));
    }
  }
  {
    Statement stmt(connection);
    // These arguments are plain names, not patterns, so the names go in unescaped.
    if (!Succeeded(DriverManager().SQLPrimaryKeys(stmt.Handle(), Arg(table.catalog), ArgLength(table.catalog),
                                  Arg(table.schema), ArgLength(table.schema),
                                  reinterpret_cast<SQLCHAR*>(table.name.data()), SQL_NTS)))
      stmt.Fail(doing);
    std::vector<std::pair<SQLLEN, std::string>> key;
    while (stmt.Fetch(doing)) {
      const std::string column = stmt.Text(4, doing).value_or("");
      key.emplace_back(stmt.Integer(5, doing), column);
    }
    // Sorting by the sequence number puts the columns in key order whatever order the rows came
    // in: (2, LINE) and (1, ORDERNO) give ORDERNO, LINE.
    std::sort(key.begin(), key.end());
    for (auto& [sequence, column] : key) table.primaryKey.push_back(std::move(column));
  }
  connection.Commit(doing.c_str());
  if (table.columns.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "Table does not exist: " + Qualified(table));
  return table;
}

}  // namespace platform::data::odbc
