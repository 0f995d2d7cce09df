/*
 * Turns the diagnostic records an ODBC handle holds into one thrown EDBEngineError.
 * ThrowDiagnostics reads the records, takes a category from the first one, lets a lost connection
 * and then a lock conflict override it, and joins the text of all records into the message. The
 * records must be read before the handle is used for another ODBC call, which would discard them.
 */
#include "platform/data/odbc/Error.h"

#include "platform/data/Errors.h"
#include "platform/data/odbc/Dialect.h"
#include "platform/data/odbc/DriverManager.h"

namespace platform::data::odbc {

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool Says(const Diagnostic& d, const char* words) { return d.text.find(words) != std::string::npos; }

// The order of the tests matters: the 08001 texts are looked at before the "08" class as a whole.
// An 08001 that says FATAL: database "x" does not exist gives NotFound, while one with none of
// these texts falls through to Connection.
ErrorCategory CategoryOf(const Diagnostic& d) {
  const std::string& s = d.sqlState;
  // psqlODBC says 08001 for every connect that failed. These are refusals of
  // the login, the server's own ("FATAL:") or libpq's, which no retry mends.
  if (s == "08001") {
    if (Says(d, "no password supplied")) return ErrorCategory::Login;
    if (Says(d, "FATAL:") && (Says(d, "password authentication failed") ||
                              Says(d, "no pg_hba.conf entry") ||
                              (Says(d, "role \"") && Says(d, "does not exist"))))
      return ErrorCategory::Login;
    if (Says(d, "FATAL:") && Says(d, "database \"") && Says(d, "does not exist"))
      return ErrorCategory::NotFound;
  }
  // HYT01 is the connection time-out. HYT00, the query's, ends as General here unless the dialect
  // counts it as a lock conflict.
  if (StartsWith(s, "08") || s == "HYT01") return ErrorCategory::Connection;
  // psqlODBC's first word on a server process that went away.
  if (s == "HY000" && d.text.find("connection has been lost") != std::string::npos)
    return ErrorCategory::Connection;
  if (StartsWith(s, "28")) return ErrorCategory::Login;
  if (s == "IM002" || s == "42S02" || s == "42S22" || s == "42P01") return ErrorCategory::NotFound;
  if (s == "22001") return ErrorCategory::ValueTooLong;
  if (s == "25006") return ErrorCategory::ReadOnly;
  if (s == "53100") return ErrorCategory::DiskFull;
  return ErrorCategory::General;
}

void Scrub(std::string& text, const std::string& secret) {
  // An empty string is found at every position, so without this return the loop would never end.
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
    text.replace(at, secret.size(), "****");
}

}  // namespace

// Record numbers start at 1, and the first call that doesn't succeed ends the list, so a handle
// without records gives an empty vector.
std::vector<Diagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<Diagnostic> records;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    // A longer text is cut to 2047 bytes and reported as SQL_SUCCESS_WITH_INFO, which Succeeded
    // accepts, so the record is kept.
    SQLCHAR text[2048] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = DriverManager().SQLGetDiagRec(handleType, handle, i, state, &native, text,
                                       static_cast<SQLSMALLINT>(sizeof text), &length);
    if (!Succeeded(rc)) break;
    std::string message(reinterpret_cast<const char*>(text));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
      message.pop_back();
    records.push_back({reinterpret_cast<const char*>(state), static_cast<long>(native), message});
  }
  return records;
}

// A null `dialect` means no connection was made yet: no record is then tested for a lock conflict.
// Without records the category is General, unless the connection is lost, with native code 0 and
// an empty SQLSTATE.
void ThrowDiagnostics(const std::string& doing, SQLSMALLINT handleType, SQLHANDLE handle,
                      const Dialect* dialect, const std::string& secret,
                      bool connectionLost) {
  const std::vector<Diagnostic> records = ReadDiagnostics(handleType, handle);
  const Diagnostic* primary = records.empty() ? nullptr : &records.front();
  ErrorCategory category = primary ? CategoryOf(*primary) : ErrorCategory::General;
  if (connectionLost) category = ErrorCategory::Connection;
  // A conflict may sit behind another record (SQL Server's 1205 after a 3621, say).
  for (const Diagnostic& d : records)
    if (dialect != nullptr && dialect->IsLockConflict(d)) {
      category = ErrorCategory::RecordLocked;
      // The error then carries this record's native code and SQLSTATE instead of the first one's.
      primary = &d;
      break;
    }

  std::string detail;
  for (const Diagnostic& d : records) {
    if (!detail.empty()) detail += "\n";
    detail += "[" + d.sqlState + "] " + d.text;
    // State 40001 with native code 1205 reads "[40001] text (native 1205)"; a native code of 0 is
    // left out.
    if (d.nativeCode != 0) detail += " (native " + std::to_string(d.nativeCode) + ")";
  }
  std::string words = category == ErrorCategory::RecordLocked ? kRecordLocked : doing;
  // The driver manager's own line doesn't say where data sources come from.
  if (primary != nullptr && primary->sqlState == "IM002")
    words += ": the ODBC driver manager knows no data source of that name; define it in odbc.ini"
             " (\"odbcinst -j\" shows which files are read)";
  // With a dialect the connection was made: a Connection error now means it was lost.
  std::string message = category == ErrorCategory::Connection && dialect != nullptr
                            ? ConnectionLostText(doing, detail)
                            : WithDetail(words, detail);
  // Done on the finished message, so that it covers `doing` as well as the records' text.
  Scrub(message, secret);
  throw EDBEngineError(category, std::move(message),
                       primary ? static_cast<int>(primary->nativeCode) : 0,
                       primary ? primary->sqlState : std::string());
}

}  // namespace platform::data::odbc
