#pragma once
// What differs between the DBMSs behind a data source, chosen by the name the
// driver reports (SQL_DBMS_NAME): how a lock waits at most LOCK TIMEOUT, and
// which errors are lock conflicts. Rows are locked by the UPDATE that writes them.
//   Microsoft SQL Server  SET LOCK_TIMEOUT; 1222, 1205
//   PostgreSQL            lock_timeout; 55P03, 40P01
//   SQLite                SQLITE_BUSY 5, SQLITE_LOCKED 6. Its driver waits as long as
//                         the DSN's Timeout says (ms), whatever the query time-out or
//                         busy_timeout: the DSN must set it
//   anything else         the query time-out attribute; HYT00, 40001

#include <string>

#include "platform/data/odbc/Error.h"

namespace platform::data::odbc {

enum class DbmsKind { SqlServer, PostgreSQL, SQLite, Other };

class Dialect {
 public:
  explicit Dialect(std::string dbmsName);

  DbmsKind Kind() const { return kind_; }
  const std::string& DbmsName() const { return dbmsName_; }

  // Run once after connecting; empty when the query time-out attribute serves instead.
  std::string LockTimeoutStatement(int milliseconds) const;
  bool UsesQueryTimeout() const { return kind_ == DbmsKind::SQLite || kind_ == DbmsKind::Other; }

  bool IsLockConflict(const Diagnostic& diagnostic) const;

 private:
  std::string dbmsName_;
  DbmsKind kind_;
};

}  // namespace platform::data::odbc
