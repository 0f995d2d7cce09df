#pragma once
// What the system tables say about a table: its name as the catalog spells it,
// its columns and their types, and its primary key. Names are matched without
// regard to letter case, since Firebird stores unquoted names upper-cased.

#include <ibase.h>

#include <string>
#include <string_view>
#include <vector>

namespace platform::data::firebird {

struct ColumnInfo {
  std::string name;   // as the catalog spells it
  int fieldType = 0;  // RDB$FIELDS.RDB$FIELD_TYPE
  int subType = 0;
  int scale = 0;
  int characterLength = 0;  // characters, for CHAR and VARCHAR
  int byteLength = 0;       // RDB$FIELD_LENGTH: bytes the stored value may take
  bool computed = false;    // COMPUTED BY: the server's, never written
  std::string characterSet;

  bool IsText() const;
  bool IsVarying() const;
  // The engine's name of the column's type: "String", "Integer", "DateTime", ...
  std::string TypeName() const;
};

struct TableInfo {
  std::string name;
  std::vector<ColumnInfo> columns;
  std::vector<std::string> primaryKey;  // column names in key order; empty without one

  // The exact spelling first, then the one match without regard to case.
  // Throws EDBEngineError NotFound when there is none, General when the name is ambiguous.
  const ColumnInfo& Column(std::string_view name) const;
};

// Throws EDBEngineError: NotFound when there is no such table, General when its
// name matches several tables that differ only in case.
TableInfo DescribeTable(isc_db_handle* db, isc_tr_handle* tr, const std::string& name);

}  // namespace platform::data::firebird
