#pragma once
// The "MSSQL" driver: any ODBC data source through unixODBC; for SQL Server,
// FreeTDS's driver. Parameter lines:
//   ODBC DSN      the data source name (odbc.ini), required
//   USER NAME     the login; absent: none given
//   password      absent: none given
//   LOCK TIMEOUT  seconds a row lock is waited for (see DriverParams.h)
// The connection is SQLConnect(DSN, UID, PWD): no connection string is ever
// made from the settings.
//
// On PostgreSQL the data source must exchange text in Windows-1252 (psqlODBC:
// ConnSettings=SET client_encoding TO 'WIN1252'); any other client encoding
// is refused at connect, as its bytes are not the table's text.
//
// Connection owns the ODBC handles, knows what the driver told about the DBMS,
// and ends its transactions. Autocommit is off: every statement runs inside a
// transaction that Commit or Rollback ends.

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"
#include "platform/data/odbc/Dialect.h"

namespace platform::data::odbc {

struct LoginSettings {
  LoginSettings() = default;
  ~LoginSettings();  // wipes the password
  LoginSettings(const LoginSettings&) = delete;
  LoginSettings& operator=(const LoginSettings&) = delete;
  std::string dsn;
  std::string user;      // empty: none given
  std::string password;  // empty: none given
  int lockTimeoutSeconds = kDefaultLockTimeoutSeconds;
  int loginTimeoutSeconds = 15;
};

std::unique_ptr<DriverConnection> Connect(const DriverParams& params);

class Connection : public DriverConnection {
 public:
  // Connects with SQLConnect(DSN, UID, PWD) and sets the lock time-out.
  explicit Connection(const LoginSettings& login);
  ~Connection() override;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) override;
  int LockTimeoutSeconds() const { return lockTimeoutSeconds_; }

  SQLHDBC Handle() const { return dbc_; }
  const Dialect& Dbms() const { return dialect_; }

  // The name quoted as an identifier, with the driver's quote character.
  std::string Quote(const std::string& identifier) const;
  // The name as a catalog search pattern matching only itself.
  std::string Pattern(const std::string& name) const;

  void Commit(const char* doing);
  void Rollback() noexcept;
  // Read-only access for the next transaction, where the driver offers it.
  void SetReadOnly(bool readOnly) noexcept;
  // On: each statement commits itself. Off (as connected): transactions.
  void SetAutocommit(bool on);

  [[noreturn]] void Fail(const std::string& doing, SQLSMALLINT handleType, SQLHANDLE handle) const;
 private:
  std::string Info(SQLUSMALLINT what) const;
  void CheckClientEncoding(const std::string& dsn);
  void Release() noexcept;

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  Dialect dialect_{""};
  std::string quote_;
  std::string escape_;
  int lockTimeoutSeconds_ = kDefaultLockTimeoutSeconds;
};

}  // namespace platform::data::odbc
