#pragma once
// What the data source's catalog says about one table, through SQLTables,
// SQLColumns and SQLPrimaryKeys. Names are matched without regard to letter
// case (an exact match wins) and then used as the catalog spells them.

#include <sql.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::data::odbc {

class Connection;

struct ColumnInfo {
  std::string name;
  SQLSMALLINT dataType = 0;  // SQL_CHAR, SQL_VARCHAR, SQL_INTEGER, ...
  std::string typeName;      // the DBMS's own name: "varchar", "int4"
  SQLULEN columnSize = 0;    // characters, for the character types; 0: unknown
  SQLSMALLINT decimalDigits = 0;

  bool IsCharacter() const;
  // CHAR(n): the DBMS pads the stored value with blanks to n.
  bool IsFixedWidth() const;
};

struct TableInfo {
  std::optional<std::string> catalog;
  std::optional<std::string> schema;
  std::string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> primaryKey;  // in key order; empty: the table has none

  // Throws EDBEngineError NotFound unless the table has that column.
  const ColumnInfo& Column(std::string_view name) const;
};

// Throws EDBEngineError NotFound when no table has that name, General when
// several tables of different schemas do.
TableInfo DescribeTable(Connection& connection, const std::string& tableName);

}  // namespace platform::data::odbc
