/*
 * Loads the ODBC driver manager at run time and fills one table of its function pointers, kept for
 * the rest of the process. The first call of DriverManager runs Load; later calls return the same
 * table, so callers may keep the reference.
 */
#include "platform/data/odbc/DriverManager.h"

#include "platform/data/SharedLibrary.h"

namespace platform::data::odbc {

namespace {

constexpr const char* kSoname = "libodbc.so.2";

DriverManagerLibrary Load() {
  void* library = LoadSharedLibrary(kSoname, "the ODBC driver manager");
  // The members start out indeterminate, so each pointer in the struct needs its own line below;
  // one added to the header alone would be called through garbage.
  DriverManagerLibrary d;
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLAllocHandle);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLBindCol);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLBindParameter);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLColumns);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLConnect);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLDisconnect);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLEndTran);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLExecDirect);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLExecute);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLFetch);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLFetchScroll);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLFreeHandle);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLFreeStmt);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLGetConnectAttr);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLGetData);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLGetDiagRec);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLGetInfo);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLPrepare);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLPrimaryKeys);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLRowCount);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLSetConnectAttr);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLSetEnvAttr);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLSetStmtAttr);
  AJC_LIBRARY_FUNCTION(d, library, kSoname, SQLTables);
  return d;
}

}  // namespace

// The static is initialized once even when threads race here: a second caller waits until the
// table is filled.
const DriverManagerLibrary& DriverManager() {
  // Tried again on the next call when loading fails.
  static const DriverManagerLibrary manager = Load();
  return manager;
}

}  // namespace platform::data::odbc
