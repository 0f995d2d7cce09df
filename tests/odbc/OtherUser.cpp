/*
 * Holds one ODBC environment and one connection, and runs SQL text on it with a fresh statement
 * handle for each call. Check turns a failing return code into a std::runtime_error carrying the
 * text that Diagnostics reads from the handle. Statements commit one by one until Begin; from then
 * on they form one transaction, which Commit or Rollback ends, going back to single commits.
 */
#include "tests/odbc/OtherUser.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace odbctest {

namespace {

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  std::string all;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length)))
      break;
    all += std::string("[") + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(text) + "\n";
  }
  return all;
}

// SQL_NO_DATA passes, because ODBC 3 returns it for an UPDATE or DELETE that matches no row.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const std::string& what) {
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw std::runtime_error(what + ": " + Diagnostics(type, handle));
}

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

SQLPOINTER Attribute(std::intptr_t v) { return reinterpret_cast<SQLPOINTER>(v); }

class Stmt {
 public:
  explicit Stmt(SQLHDBC dbc) { Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "alloc"); }
  ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
  SQLHSTMT h = SQL_NULL_HSTMT;
};

}  // namespace

OtherUser::OtherUser(const std::string& dsn, const std::string& user, const std::string& password) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The driver manager wants the version set before it allocates a connection on this environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, Attribute(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  env_ = env;
  dbc_ = dbc;
  const SQLRETURN rc = SQLConnect(dbc, Text(dsn), SQL_NTS, Text(user), SQL_NTS, Text(password), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    // The destructor doesn't run when a constructor throws, so both handles are freed here, after
    // the diagnostics are read from the connection.
    const std::string why = Diagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    throw std::runtime_error("connect " + dsn + ": " + why);
  }
}

OtherUser::~OtherUser() {
  // SQLDisconnect refuses while a transaction is open, so one left by Begin is rolled back first.
  SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
  SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

void OtherUser::Exec(const std::string& sql) {
  Stmt stmt(dbc_);
  Check(SQLExecDirect(stmt.h, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt.h, sql);
}

Rows OtherUser::Query(const std::string& sql) {
  Stmt stmt(dbc_);
  Check(SQLExecDirect(stmt.h, Text(sql), SQL_NTS), SQL_HANDLE_STMT, stmt.h, sql);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt.h, &columns);
  Rows rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt.h);
    if (rc == SQL_NO_DATA) break;
    Check(rc, SQL_HANDLE_STMT, stmt.h, sql);
    auto& row = rows.emplace_back();
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      char buffer[4096];
      SQLLEN length = 0;
      Check(SQLGetData(stmt.h, c, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_HANDLE_STMT,
            stmt.h, sql);
      // The NULL mark is negative and must be tested before the cast. A value of 5000 bytes comes
      // back as its first 4095, since the buffer keeps one byte for the terminator.
      if (length == SQL_NULL_DATA) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(buffer, std::min(static_cast<size_t>(length), sizeof buffer - 1)));
    }
  }
  return rows;
}

void OtherUser::Begin() {
  Check(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, Attribute(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, dbc_, "autocommit off");
}

void OtherUser::Commit() {
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "commit");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, Attribute(SQL_AUTOCOMMIT_ON), 0);
}

void OtherUser::Rollback() {
  // Switching autocommit on commits an open transaction, so the rollback has to come first.
  Check(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK), SQL_HANDLE_DBC, dbc_, "rollback");
  SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, Attribute(SQL_AUTOCOMMIT_ON), 0);
}

}  // namespace odbctest
