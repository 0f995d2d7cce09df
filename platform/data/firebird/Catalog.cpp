/*
 * Reads a table's description out of Firebird's system tables. DescribeTable first settles which
 * catalog name is meant, then runs two more queries with that exact name, one for the columns and
 * one for the primary key. Query fetches each result in full, and IntegerOf and TextOf turn the
 * raw values into plain numbers and strings, with null becoming 0 or an empty string. ColumnInfo's
 * methods work from those stored numbers alone, without going back to the database.
 */
#include "platform/data/firebird/Catalog.h"

#include <cstring>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/FindByName.h"
#include "platform/data/firebird/Statement.h"

namespace platform::data::firebird {

namespace {

// RDB$FIELDS.RDB$FIELD_TYPE
enum : int {
  kSmallInt = 7,
  kInteger = 8,
  kQuad = 9,
  kFloat = 10,
  kDFloat = 11,
  kDate = 12,
  kTime = 13,
  kChar = 14,
  kBigInt = 16,
  kBoolean = 23,
  kDouble = 27,
  kTimestamp = 35,
  kVarchar = 37,
  kCString = 40,
  kBlob = 261,
};

// The value's own type decides how many bytes are read. They are copied with memcpy because the
// buffer need not be aligned for the number. Null and types not listed give 0, so a null scale or
// sub type reads as 0.
long long IntegerOf(const SqlValue& v) {
  if (v.null) return 0;
  switch (v.type) {
    case SQL_SHORT: {
      short x;
      std::memcpy(&x, v.data.data(), sizeof x);
      return x;
    }
    case SQL_LONG: {
      ISC_LONG x;
      std::memcpy(&x, v.data.data(), sizeof x);
      return x;
    }
    case SQL_INT64: {
      ISC_INT64 x;
      std::memcpy(&x, v.data.data(), sizeof x);
      return x;
    }
    default: return 0;
  }
}

std::string TextOf(const SqlValue& v) { return PresentedText(v).value_or(std::string()); }

// Runs a catalog query with one text parameter and returns its rows.
std::vector<std::vector<SqlValue>> Query(isc_db_handle* db, isc_tr_handle* tr, const char* sql,
                                         const std::vector<SqlValue>& params) {
  Statement statement(db, tr, sql, "Cannot read the database's catalog");
  statement.Execute(tr, params);
  // Each row is copied out, since the next Fetch refills the same one, and the result outlives the
  // statement.
  std::vector<std::vector<SqlValue>> rows;
  std::vector<SqlValue> row;
  while (statement.Fetch(row)) rows.push_back(row);
  return rows;
}

}  // namespace

// A text blob doesn't count as text here, although TypeName calls it "Memo".
bool ColumnInfo::IsText() const {
  return fieldType == kChar || fieldType == kVarchar || fieldType == kCString;
}

bool ColumnInfo::IsVarying() const { return fieldType == kVarchar; }

std::string ColumnInfo::TypeName() const {
  // NUMERIC and DECIMAL are stored as scaled integers: NUMERIC(9,2) has scale -2 and is "BCD".
  // NUMERIC(9,0) has scale 0 and is told from a plain INTEGER by its sub type 1 alone.
  const bool exact = scale < 0 || subType == 1 || subType == 2;  // NUMERIC, DECIMAL
  switch (fieldType) {
    case kChar:
    case kVarchar:
    case kCString: return "String";
    case kSmallInt: return exact ? "BCD" : "SmallInt";
    case kInteger: return exact ? "BCD" : "Integer";
    case kBigInt: return exact ? "BCD" : "LargeInt";
    case kFloat:
    case kDouble:
    case kDFloat: return "Float";
    case kDate: return "Date";
    case kTime: return "Time";
    case kTimestamp: return "DateTime";
    case kBoolean: return "Boolean";
    // For a blob, sub type 1 means text, not NUMERIC as it does for the integer types.
    case kBlob: return subType == 1 ? "Memo" : "Blob";
    case kQuad: return "Blob";
    default: return "Unknown";
  }
}

const ColumnInfo& TableInfo::Column(std::string_view wanted) const {
  return ColumnByName(
      columns, wanted, [](const ColumnInfo& c) -> const std::string& { return c.name; }, name);
}

TableInfo DescribeTable(isc_db_handle* db, isc_tr_handle* tr, const std::string& name) {
  TableInfo table;
  std::vector<std::string> matches;
  // A null system flag counts as 0, a user's relation. Views are listed in RDB$RELATIONS too and
  // aren't filtered out.
  for (const auto& row : Query(db, tr,
                               "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                               "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0",
                               {})) {
    const std::string candidate = TextOf(row[0]);
    // An exact spelling wins and drops any matches collected before it. With tables "Orders" and
    // "ORDERS", asking for "ORDERS" finds one, while "orders" collects both and is refused as
    // ambiguous below.
    if (candidate == name) {
      matches = {candidate};
      break;
    }
    if (EqualsIgnoreCase(candidate, name)) matches.push_back(candidate);
  }
  if (matches.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "Table does not exist: " + name);
  if (matches.size() > 1)
    throw EDBEngineError(
        ErrorCategory::General,
        "Table name " + name + " matches several tables: " + matches[0] + ", " + matches[1]);
  table.name = matches[0];

  const std::vector<SqlValue> byName = {TextValue(table.name)};
  for (const auto& row : Query(db, tr,
                               "SELECT rf.RDB$FIELD_NAME, f.RDB$FIELD_TYPE, f.RDB$FIELD_SUB_TYPE, "
                               "f.RDB$FIELD_SCALE, f.RDB$CHARACTER_LENGTH, "
                               "cs.RDB$CHARACTER_SET_NAME, f.RDB$FIELD_LENGTH, "
                               "IIF(f.RDB$COMPUTED_BLR IS NULL, 0, 1) "
                               "FROM RDB$RELATION_FIELDS rf "
                               "JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                               "LEFT JOIN RDB$CHARACTER_SETS cs "
                               "ON cs.RDB$CHARACTER_SET_ID = f.RDB$CHARACTER_SET_ID "
                               "WHERE rf.RDB$RELATION_NAME = ? ORDER BY rf.RDB$FIELD_POSITION",
                               byName)) {
    ColumnInfo c;
    c.name = TextOf(row[0]);
    c.fieldType = static_cast<int>(IntegerOf(row[1]));
    c.subType = static_cast<int>(IntegerOf(row[2]));
    c.scale = static_cast<int>(IntegerOf(row[3]));
    c.characterLength = static_cast<int>(IntegerOf(row[4]));
    // Empty for a column without a character set, which the LEFT JOIN keeps in the result.
    c.characterSet = TextOf(row[5]);
    c.byteLength = static_cast<int>(IntegerOf(row[6]));
    c.computed = IntegerOf(row[7]) != 0;
    table.columns.push_back(std::move(c));
  }
  // Ordered by place in the key's index, which may differ from the order of the table's columns.
  for (const auto& row : Query(db, tr,
                               "SELECT s.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS c "
                               "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                               "WHERE c.RDB$RELATION_NAME = ? "
                               "AND c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
                               "ORDER BY s.RDB$FIELD_POSITION",
                               byName))
    table.primaryKey.push_back(TextOf(row[0]));
  return table;
}

}  // namespace platform::data::firebird
