#pragma once
// ODBC diagnostics into the data layer's errors: every failing ODBC call goes
// through ThrowDiagnostics, the one place that decides the category.

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace platform::data::odbc {

class Dialect;

struct Diagnostic {
  std::string sqlState;
  long nativeCode = 0;
  std::string text;
};

// Every diagnostic record of the handle, in order.
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Throws EDBEngineError: "doing" and, on further lines, the records as
// "[SQLSTATE] text (native N)". A lock conflict of the dialect reads
// "Record locked by another user.". `secret`, when not empty, never appears in the text.
// `connectionLost`: the driver says the connection is dead, whatever the records say.
[[noreturn]] void ThrowDiagnostics(const std::string& doing, SQLSMALLINT handleType,
                                   SQLHANDLE handle, const Dialect* dialect,
                                   const std::string& secret = {}, bool connectionLost = false);

inline bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace platform::data::odbc
