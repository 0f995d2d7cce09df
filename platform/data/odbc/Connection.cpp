/*
 * Opens an ODBC connection, prepares its session and ends the transactions run on it. Connecting
 * goes from the environment handle to the connection handle to the login; what the driver then
 * reports about itself settles the dialect, the quoting and the pattern escape used later.
 * Autocommit is turned off before the first statement runs, so even the set-up statements need a
 * commit. A failure at any step releases what was acquired so far and passes the error on.
 */
#include "platform/data/odbc/Connection.h"

#include <cstdint>

#include "platform/base/SafeFile.h"
#include "platform/data/Errors.h"
#include "platform/data/odbc/Cursor.h"
#include "platform/data/DriverParams.h"
#include "platform/data/QuoteIdentifier.h"
#include "platform/data/odbc/DriverManager.h"
#include "platform/data/odbc/Statement.h"

namespace platform::data::odbc {

namespace {

// ODBC takes integer attributes in the pointer argument itself; the result is a number, not an
// address to read.
SQLPOINTER IntegerAttribute(std::intptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

// ODBC declares its input text as non-const. The pointer is good only while the string lives
// unchanged.
SQLCHAR* Text(const std::string& s) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
}

}  // namespace

LoginSettings::~LoginSettings() { platform::WipeString(password); }

Connection::Connection(const LoginSettings& login) : lockTimeoutSeconds_(login.lockTimeoutSeconds) {
  const std::string doing = "Cannot connect to ODBC data source '" + login.dsn + "'";
  // No destructor runs for an object whose constructor throws, so the handler at the end has to
  // free the handles itself.
  try {
    // Without an environment there is no handle to read diagnostics from, hence the fixed text.
    if (!Succeeded(DriverManager().SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_)))
      throw EDBEngineError(ErrorCategory::General, doing + ": the ODBC driver manager can't start");
    // The version must be declared before a connection handle can be allocated from the
    // environment.
    if (!Succeeded(DriverManager().SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, IntegerAttribute(SQL_OV_ODBC3), 0)))
      ThrowDiagnostics(doing, SQL_HANDLE_ENV, env_, nullptr);
    if (!Succeeded(DriverManager().SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_)))
      ThrowDiagnostics(doing, SQL_HANDLE_ENV, env_, nullptr);
    // A server that doesn't answer must not hang the program. Drivers without
    // these attributes keep their own limits.
    DriverManager().SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, IntegerAttribute(login.loginTimeoutSeconds), 0);
    // Kept longer than a lock wait, so the lock's own error can arrive first: a lock time-out of
    // 10 seconds gives 70 here.
    DriverManager().SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT,
                      IntegerAttribute(login.lockTimeoutSeconds + 60), 0);

    const SQLRETURN rc = DriverManager().SQLConnect(
        dbc_, Text(login.dsn), SQL_NTS, login.user.empty() ? nullptr : Text(login.user),
        login.user.empty() ? 0 : SQL_NTS, login.password.empty() ? nullptr : Text(login.password),
        login.password.empty() ? 0 : SQL_NTS);
    if (!Succeeded(rc)) ThrowDiagnostics(doing, SQL_HANDLE_DBC, dbc_, nullptr, login.password);
    // From here on Release also has to roll back and disconnect before it frees the handles.
    connected_ = true;

    dialect_ = Dialect(Info(SQL_DBMS_NAME));
    quote_ = Info(SQL_IDENTIFIER_QUOTE_CHAR);
    if (quote_ == " ") quote_.clear();  // the driver does not quote identifiers
    escape_ = Info(SQL_SEARCH_PATTERN_ESCAPE);

    // Required, as Commit and Rollback rely on it, so a failure ends the connect. The isolation
    // level below is only requested: its result is ignored.
    if (!Succeeded(DriverManager().SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                     IntegerAttribute(SQL_AUTOCOMMIT_OFF), 0)))
      Fail("Cannot turn off autocommit on '" + login.dsn + "'", SQL_HANDLE_DBC, dbc_);
    DriverManager().SQLSetConnectAttr(dbc_, SQL_ATTR_TXN_ISOLATION, IntegerAttribute(SQL_TXN_READ_COMMITTED), 0);

    // The dialect takes milliseconds: 10 seconds are passed as 10000. An empty statement means
    // there is nothing to run.
    const std::string lockTimeout = dialect_.LockTimeoutStatement(lockTimeoutSeconds_ * 1000);
    if (!lockTimeout.empty()) {
      SQLHSTMT stmt = SQL_NULL_HSTMT;
      if (!Succeeded(DriverManager().SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt)))
        Fail("Cannot set the lock time-out", SQL_HANDLE_DBC, dbc_);
      if (!Succeeded(DriverManager().SQLExecDirect(stmt, Text(lockTimeout), SQL_NTS))) {
        // The error text is read from the statement handle, so the handle is freed only after Fail
        // has thrown.
        try {
          Fail("Cannot set the lock time-out", SQL_HANDLE_STMT, stmt);
        } catch (...) {
          DriverManager().SQLFreeHandle(SQL_HANDLE_STMT, stmt);
          throw;
        }
      }
      DriverManager().SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      // With autocommit off the statement above opened a transaction, which is ended here.
      Commit("Cannot set the lock time-out");
    }
    if (dialect_.Kind() == DbmsKind::PostgreSQL) CheckClientEncoding(login.dsn);
  } catch (...) {
    Release();
    throw;
  }
}

Connection::~Connection() { Release(); }

// The order matters: a connection with an open transaction can't be disconnected, and the
// environment can be freed only after its connection. Handles are reset to null, so a second call
// does nothing.
void Connection::Release() noexcept {
  if (connected_) {
    DriverManager().SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    DriverManager().SQLDisconnect(dbc_);
    connected_ = false;
  }
  if (dbc_ != SQL_NULL_HDBC) DriverManager().SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  if (env_ != SQL_NULL_HENV) DriverManager().SQLFreeHandle(SQL_HANDLE_ENV, env_);
  dbc_ = SQL_NULL_HDBC;
  env_ = SQL_NULL_HENV;
}

void Connection::CheckClientEncoding(const std::string& dsn) {
  const std::string doing = "Cannot read the client encoding of ODBC data source '" + dsn + "'";
  FieldValue client, server;
  {
    Statement stmt(*this);
    stmt.Execute("SELECT current_setting('client_encoding'), current_setting('server_encoding')", {}, doing);
    // Without a row both values stay null, and the check below refuses the connection, naming an
    // unknown encoding.
    if (stmt.Fetch(doing)) {
      client = stmt.Text(1, doing);
      server = stmt.Text(2, doing);
    }
  }
  Commit(doing.c_str());
  // A SQL_ASCII database stores bytes unconverted: they are the table's own.
  if (client == "WIN1252" || (client == "SQL_ASCII" && server == "SQL_ASCII")) return;
  // A SQL_ASCII client on a UTF8 database ends here too: the bytes would arrive as UTF-8.
  throw EDBEngineError(ErrorCategory::Unsupported,
                       "The ODBC data source '" + dsn + "' exchanges text with PostgreSQL in " +
                           client.value_or("an unknown encoding") +
                           ", not in Windows-1252, the code page the program reads and writes. "
                           "Add this line to its section of odbc.ini:\n"
                           "ConnSettings=SET client_encoding TO 'WIN1252'");
}

std::string Connection::Info(SQLUSMALLINT what) const {
  char buffer[256] = {};
  SQLSMALLINT length = 0;
  // A driver that can't answer gives an empty string, which for the search escape makes Pattern
  // return names unchanged.
  if (!Succeeded(DriverManager().SQLGetInfo(dbc_, what, buffer, static_cast<SQLSMALLINT>(sizeof buffer), &length)))
    return {};
  return buffer;
}

std::string Connection::Quote(const std::string& identifier) const {
  return QuoteIdentifier(identifier, quote_);
}

std::string Connection::Pattern(const std::string& name) const {
  if (escape_.empty()) return name;
  std::string pattern;
  for (const char c : name) {
    // The escape itself is escaped as well. With a backslash as escape, A_B becomes A\_B.
    if (c == '_' || c == '%' || escape_.find(c) != std::string::npos) pattern += escape_;
    pattern += c;
  }
  return pattern;
}

void Connection::Commit(const char* doing) {
  if (!Succeeded(DriverManager().SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT))) {
    // Fail reads the diagnostics before Rollback makes another call on the same handle, which
    // would discard them.
    try {
      Fail(doing, SQL_HANDLE_DBC, dbc_);
    } catch (...) {
      Rollback();
      throw;
    }
  }
}

void Connection::Rollback() noexcept { DriverManager().SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK); }

// By the ODBC rules, turning autocommit on commits a transaction still open on the connection.
void Connection::SetAutocommit(bool on) {
  if (!Succeeded(DriverManager().SQLSetConnectAttr(
          dbc_, SQL_ATTR_AUTOCOMMIT, IntegerAttribute(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0)))
    Fail(on ? "Cannot turn on autocommit" : "Cannot turn off autocommit", SQL_HANDLE_DBC, dbc_);
}

void Connection::SetReadOnly(bool readOnly) noexcept {
  DriverManager().SQLSetConnectAttr(dbc_, SQL_ATTR_ACCESS_MODE,
                    IntegerAttribute(readOnly ? SQL_MODE_READ_ONLY : SQL_MODE_READ_WRITE), 0);
}

void Connection::Fail(const std::string& doing, SQLSMALLINT handleType, SQLHANDLE handle) const {
  // Some drivers (psqlODBC) report a connection that went away as a general
  // error; the driver manager's dead-connection attribute tells it apart.
  SQLUINTEGER dead = SQL_CD_FALSE;
  // A driver that doesn't answer this query counts as still connected.
  const bool lost = Succeeded(DriverManager().SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
                    dead == SQL_CD_TRUE;
  ThrowDiagnostics(doing, handleType, handle, &dialect_, {}, lost);
}

// The rows are read in here, and the transaction that read them has ended by the time the cursor
// is returned.
std::unique_ptr<DriverCursor> Connection::OpenCursor(const CursorRequest& request) {
  return Cursor::Open(*this, request);
}

std::unique_ptr<DriverConnection> Connect(const DriverParams& params) {
  // Its destructor wipes this copy of the password on return and on a throw alike.
  LoginSettings login;
  login.dsn = params.odbcDsn.value_or("");
  if (login.dsn.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "No ODBC DSN given for the MSSQL driver");
  login.user = params.UserName();
  if (params.password) login.password = *params.password;
  login.lockTimeoutSeconds = params.LockTimeout();
  return std::make_unique<Connection>(login);
}

}  // namespace platform::data::odbc
