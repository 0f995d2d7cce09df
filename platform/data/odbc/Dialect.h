#pragma once
// What differs between the DBMSs behind a data source, chosen by the name the
// driver reports (SQL_DBMS_NAME): how a lock waits at most LOCK TIMEOUT, how a
// row is locked, and which errors are lock conflicts.
//   Microsoft SQL Server  SET LOCK_TIMEOUT; SELECT ... WITH (UPDLOCK, ROWLOCK); 1222, 1205
//   PostgreSQL            lock_timeout; SELECT ... FOR UPDATE; 55P03, 40P01
//   SQLite                SQLITE_BUSY 5, SQLITE_LOCKED 6. Its driver waits as long as
//                         the DSN's Timeout says (ms), whatever the query time-out or
//                         busy_timeout: the DSN must set it
//   anything else         the query time-out attribute; HYT00, 40001
// SQLite and the others have no lock clause: the row is locked by a write
// that changes nothing.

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

  // SELECT columns FROM table WHERE condition, taking the rows' update locks
  // until the transaction ends. Empty for a DBMS that has no such clause.
  std::string LockingSelect(const std::string& columns, const std::string& table,
                            const std::string& condition) const;
  // True when the row is locked by an UPDATE that sets a column to itself.
  bool LocksByWriting() const { return kind_ == DbmsKind::SQLite || kind_ == DbmsKind::Other; }

  bool IsLockConflict(const Diagnostic& diagnostic) const;

 private:
  std::string dbmsName_;
  DbmsKind kind_;
};

}  // namespace platform::data::odbc
