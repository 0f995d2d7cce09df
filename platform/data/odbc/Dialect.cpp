/*
 * Sorts a data source into a kind by the DBMS name it is built with, once, at construction; the
 * lock time-out SQL and the test for lock conflicts then switch on that stored kind.
 */
#include "platform/data/odbc/Dialect.h"

namespace platform::data::odbc {

namespace {

DbmsKind KindOf(const std::string& dbmsName) {
  if (dbmsName == "Microsoft SQL Server") return DbmsKind::SqlServer;
  // Matched by prefix, so text after the name is accepted; the other names must match exactly or
  // they fall to Other.
  if (dbmsName.rfind("PostgreSQL", 0) == 0) return DbmsKind::PostgreSQL;
  if (dbmsName == "SQLite") return DbmsKind::SQLite;
  return DbmsKind::Other;
}

}  // namespace

// KindOf reads the member because the parameter has been moved from by then, so dbmsName_ must
// stay declared before kind_.
Dialect::Dialect(std::string dbmsName) : dbmsName_(std::move(dbmsName)), kind_(KindOf(dbmsName_)) {}

std::string Dialect::LockTimeoutStatement(int milliseconds) const {
  switch (kind_) {
    case DbmsKind::SqlServer:
      return "SET LOCK_TIMEOUT " + std::to_string(milliseconds);
    case DbmsKind::PostgreSQL:
      // 0 would mean "wait for ever" here: the shortest wait is 1 ms.
      return "SET lock_timeout = " + std::to_string(milliseconds > 0 ? milliseconds : 1);
    case DbmsKind::SQLite:
    case DbmsKind::Other:
      break;
  }
  return {};
}

bool Dialect::IsLockConflict(const Diagnostic& d) const {
  switch (kind_) {
    case DbmsKind::SqlServer:
      return d.nativeCode == 1222 || d.nativeCode == 1205;  // lock time-out, deadlock victim
    case DbmsKind::PostgreSQL:
      return d.sqlState == "55P03" || d.sqlState == "40P01";  // lock_not_available, deadlock
    case DbmsKind::SQLite:
      return d.nativeCode == 5 || d.nativeCode == 6;  // SQLITE_BUSY, SQLITE_LOCKED
    case DbmsKind::Other:
      break;
  }
  return d.sqlState == "HYT00" || d.sqlState == "40001";
}

}  // namespace platform::data::odbc
