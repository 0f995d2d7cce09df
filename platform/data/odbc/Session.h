#pragma once
// One ODBC connection: its handles, what the driver told about the DBMS, and
// its transactions. Autocommit is off: every statement runs inside a
// transaction that Commit or Rollback ends.

#include <sql.h>
#include <sqlext.h>

#include <string>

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

class Session {
 public:
  // Connects with SQLConnect(DSN, UID, PWD) and sets the lock time-out.
  explicit Session(const LoginSettings& login);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SQLHDBC Handle() const { return dbc_; }
  const Dialect& Dbms() const { return dialect_; }
  int LockTimeoutSeconds() const { return lockTimeoutSeconds_; }

  // The name quoted as an identifier, with the driver's quote character.
  std::string Quote(const std::string& identifier) const;
  // The name as a catalog search pattern matching only itself.
  std::string Pattern(const std::string& name) const;

  void Commit(const char* doing);
  void Rollback() noexcept;
  // Read-only access for the next transaction, where the driver offers it.
  void SetReadOnly(bool readOnly) noexcept;

  [[noreturn]] void Fail(const std::string& doing, SQLSMALLINT handleType, SQLHANDLE handle) const;

 private:
  std::string Info(SQLUSMALLINT what) const;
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
