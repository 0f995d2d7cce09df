#pragma once
// The ODBC driver manager (unixODBC's libodbc), loaded at the first call that
// needs it. Its functions are called through this table, each of the type
// sql.h and sqlext.h declare.

#include <sql.h>
#include <sqlext.h>

namespace platform::data::odbc {

struct DriverManagerLibrary {
  decltype(&::SQLAllocHandle) SQLAllocHandle;
  decltype(&::SQLBindCol) SQLBindCol;
  decltype(&::SQLBindParameter) SQLBindParameter;
  decltype(&::SQLColumns) SQLColumns;
  decltype(&::SQLConnect) SQLConnect;
  decltype(&::SQLDisconnect) SQLDisconnect;
  decltype(&::SQLEndTran) SQLEndTran;
  decltype(&::SQLExecDirect) SQLExecDirect;
  decltype(&::SQLExecute) SQLExecute;
  decltype(&::SQLFetch) SQLFetch;
  decltype(&::SQLFetchScroll) SQLFetchScroll;
  decltype(&::SQLFreeHandle) SQLFreeHandle;
  decltype(&::SQLFreeStmt) SQLFreeStmt;
  decltype(&::SQLGetConnectAttr) SQLGetConnectAttr;
  decltype(&::SQLGetData) SQLGetData;
  decltype(&::SQLGetDiagRec) SQLGetDiagRec;
  decltype(&::SQLGetInfo) SQLGetInfo;
  decltype(&::SQLPrepare) SQLPrepare;
  decltype(&::SQLPrimaryKeys) SQLPrimaryKeys;
  decltype(&::SQLRowCount) SQLRowCount;
  decltype(&::SQLSetConnectAttr) SQLSetConnectAttr;
  decltype(&::SQLSetEnvAttr) SQLSetEnvAttr;
  decltype(&::SQLSetStmtAttr) SQLSetStmtAttr;
  decltype(&::SQLTables) SQLTables;
};

// Loads the library the first time; throws EDBEngineError when it can't.
const DriverManagerLibrary& DriverManager();

}  // namespace platform::data::odbc
