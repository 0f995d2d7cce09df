/*
 * Runs SQL through one ODBC statement handle, sending parameters as text and reading results back
 * as text or integers. Execute and ExecutePrepared go through Bind, which points the driver at the
 * caller's own strings; ExecuteBound copies values into slots kept here, so that repeated runs of
 * a prepared statement can skip binding. Both ways share the handle's parameter bindings, so Bind
 * empties the slots to make the next ExecuteBound bind afresh. Prepare comes before
 * ExecutePrepared or ExecuteBound, and Fetch before Text or Integer.
 */
#include "platform/data/odbc/Statement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/data/odbc/Connection.h"
#include "platform/data/odbc/DriverManager.h"

namespace platform::data::odbc {

namespace {

// For these types the column size is a length that may be raised to fit the value; for others,
// such as decimals, a given size is a precision and must stay as declared.
bool IsText(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The error is read from the connection's handle, as there is no statement handle yet to hold it.
Statement::Statement(Connection& connection) : connection_(connection) {
  if (!Succeeded(DriverManager().SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &stmt_)))
    connection.Fail("Cannot prepare a statement", SQL_HANDLE_DBC, connection.Handle());
}

// The handle goes before the members are destroyed, so the driver never holds addresses of freed
// slots.
Statement::~Statement() { DriverManager().SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

void Statement::Fail(const std::string& doing) const {
  connection_.Fail(doing, SQL_HANDLE_STMT, stmt_);
}

// ODBC takes the number itself in the pointer argument. The result is ignored: a driver that
// refuses the time-out runs without one.
void Statement::SetQueryTimeout(int seconds) noexcept {
  DriverManager().SQLSetStmtAttr(stmt_, SQL_ATTR_QUERY_TIMEOUT,
                 reinterpret_cast<SQLPOINTER>(static_cast<std::intptr_t>(seconds)), 0);
}

// The driver keeps addresses of the strings and of lengths_, so `parameters` must live until the
// execution. lengths_ gets its full size first, since growing it in the loop could move elements
// already bound.
void Statement::Bind(const std::vector<Parameter>& parameters, const std::string& doing) {
  DriverManager().SQLFreeStmt(stmt_, SQL_CLOSE);
  DriverManager().SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
  slots_.clear();  // ExecuteBound's bindings are gone with these
  lengths_.assign(parameters.size(), 0);
  for (size_t i = 0; i < parameters.size(); ++i) {
    const Parameter& p = parameters[i];
    lengths_[i] = p.value ? static_cast<SQLLEN>(p.value->size()) : SQL_NULL_DATA;
    // Without a declared size the value's length serves, but at least 1: "abc" gives 3, NULL or an
    // empty string 1.
    const SQLULEN size = p.columnSize != 0 ? p.columnSize
                         : p.value && !p.value->empty() ? p.value->size()
                                                        : 1;
    char* data = p.value ? const_cast<char*>(p.value->data()) : nullptr;
    // A NULL has no buffer: its length says SQL_NULL_DATA, its buffer's is 0.
    const SQLLEN bufferLength = p.value ? lengths_[i] : 0;
    if (!Succeeded(DriverManager().SQLBindParameter(stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                    SQL_C_CHAR, p.sqlType, size, p.decimalDigits, data,
                                    bufferLength, &lengths_[i])))
      Fail(doing);
  }
}

void Statement::Execute(const std::string& sql, const std::vector<Parameter>& parameters,
                        const std::string& doing) {
  // The driver reads the buffers at SQLExecDirect: they live until it returns.
  Bind(parameters, doing);
  const SQLRETURN rc = DriverManager().SQLExecDirect(
      stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // SQL_NO_DATA: an UPDATE that matched no row.
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail(doing);
}

void Statement::Prepare(const std::string& sql, const std::string& doing) {
  if (!Succeeded(DriverManager().SQLPrepare(stmt_, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                            SQL_NTS)))
    Fail(doing);
}

void Statement::ExecutePrepared(const std::vector<Parameter>& parameters,
                                const std::string& doing) {
  // Resetting the parameters leaves the prepared statement intact.
  Bind(parameters, doing);
  const SQLRETURN rc = DriverManager().SQLExecute(stmt_);
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail(doing);
}

// Unlike Bind, this closes no cursor: after a statement that returns rows, CloseCursor must come
// before the next call.
void Statement::ExecuteBound(const ParameterView* parameters, size_t count, const std::string& doing) {
  if (slots_.size() != count) {
    DriverManager().SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    slots_.clear();
    slots_.resize(count);
  }
  for (size_t i = 0; i < count; ++i) {
    const ParameterView& p = parameters[i];
    Slot& slot = slots_[i];
    const size_t size = p.value ? p.value->size() : 0;
    // Text is declared at least as long as its value, so that no driver cuts it.
    const SQLULEN columnSize = IsText(p.sqlType) || p.columnSize == 0
                                   ? std::max<SQLULEN>({p.columnSize, size, 1})
                                   : p.columnSize;
    // A text of 10 bytes followed by one of 40 needs no new binding if declared as 50; with no
    // declared size it is bound again, in the same buffer.
    const bool rebind = slot.buffer == nullptr || size > slot.capacity || p.sqlType != slot.sqlType ||
                        columnSize != slot.columnSize || p.decimalDigits != slot.decimalDigits;
    if (rebind) {
      if (size > slot.capacity || slot.buffer == nullptr) {
        // Doubling keeps growing values from reallocating each time: 100 bytes in a slot of 64
        // make it 128.
        slot.capacity = std::max<size_t>({size, 2 * slot.capacity, 64});
        slot.buffer = std::make_unique_for_overwrite<char[]>(slot.capacity);
      }
      slot.sqlType = p.sqlType;
      slot.columnSize = columnSize;
      slot.decimalDigits = p.decimalDigits;
      if (!Succeeded(DriverManager().SQLBindParameter(
              stmt_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, p.sqlType, columnSize,
              p.decimalDigits, slot.buffer.get(), static_cast<SQLLEN>(slot.capacity), &slot.length))) {
        slot.buffer.reset();  // bound again next time
        Fail(doing);
      }
    }
    // The driver reads buffer and length through the bound addresses at SQLExecute, so changing
    // their contents is enough.
    if (p.value) {
      if (size > 0) std::memcpy(slot.buffer.get(), p.value->data(), size);
      slot.length = static_cast<SQLLEN>(size);
    } else {
      slot.length = SQL_NULL_DATA;
    }
  }
  const SQLRETURN rc = DriverManager().SQLExecute(stmt_);
  if (!Succeeded(rc) && rc != SQL_NO_DATA) Fail(doing);
}

bool Statement::Fetch(const std::string& doing) {
  const SQLRETURN rc = DriverManager().SQLFetch(stmt_);
  if (rc == SQL_NO_DATA) return false;
  if (!Succeeded(rc)) Fail(doing);
  return true;
}

// Repeated SQLGetData calls continue where the last stopped: 2500 bytes arrive as 1023, 1023 and
// 454. NULL gives nullopt, an empty text an empty string.
FieldValue Statement::Text(SQLUSMALLINT column, const std::string& doing) {
  std::string value;
  char buffer[1024];
  for (;;) {
    SQLLEN length = 0;
    const SQLRETURN rc = DriverManager().SQLGetData(stmt_, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
    if (rc == SQL_NO_DATA) break;  // the last piece came before
    if (!Succeeded(rc)) Fail(doing);
    if (length == SQL_NULL_DATA) return std::nullopt;
    // Each piece but the last fills the buffer less its terminating zero.
    const bool more = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buffer);
    value.append(buffer, more ? sizeof buffer - 1 : static_cast<size_t>(length));
    if (!more) break;
  }
  return value;
}

// NULL reads as 0, so a caller cannot tell the two apart.
SQLLEN Statement::Integer(SQLUSMALLINT column, const std::string& doing) {
  SQLINTEGER value = 0;
  SQLLEN length = 0;
  if (!Succeeded(DriverManager().SQLGetData(stmt_, column, SQL_C_SLONG, &value, 0, &length))) Fail(doing);
  return length == SQL_NULL_DATA ? 0 : value;
}

SQLLEN Statement::RowCount(const std::string& doing) {
  SQLLEN count = 0;
  if (!Succeeded(DriverManager().SQLRowCount(stmt_, &count))) Fail(doing);
  return count;
}

// SQL_CLOSE does no harm when no cursor is open, and keeps the prepared statement and its
// bindings.
void Statement::CloseCursor() noexcept { DriverManager().SQLFreeStmt(stmt_, SQL_CLOSE); }

}  // namespace platform::data::odbc
