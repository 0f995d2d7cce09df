#pragma once
// One statement handle: runs SQL with bound parameters, hands out the result
// set's values as the stored bytes (SQL_C_CHAR), whole.

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"

namespace platform::data::odbc {

class Connection;

// A parameter passed as text; the driver converts it to the column's type.
struct Parameter {
  FieldValue value;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
};

// The same, viewing its value where the caller keeps it.
struct ParameterView {
  ValueView value;
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLULEN columnSize = 0;
  SQLSMALLINT decimalDigits = 0;
};

class Statement {
 public:
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  SQLHSTMT Handle() const { return stmt_; }
  void SetQueryTimeout(int seconds) noexcept;
  void Execute(const std::string& sql, const std::vector<Parameter>& parameters,
               const std::string& doing);
  // Prepares `sql` once, for ExecutePrepared: the server parses and plans it once.
  void Prepare(const std::string& sql, const std::string& doing);
  void ExecutePrepared(const std::vector<Parameter>& parameters, const std::string& doing);
  // Executes the prepared statement, which gives no result set, with the
  // values copied into buffers of its own that stay bound from one execution
  // to the next: a parameter is bound again only when its type or declared
  // size changes or its value outgrows its buffer. Text is declared with its
  // column's size (columnSize), or its value's when that is longer. After an
  // Execute or ExecutePrepared of the same statement, it binds anew.
  void ExecuteBound(const ParameterView* parameters, size_t count, const std::string& doing);
  bool Fetch(const std::string& doing);
  // Column `column` (from 1) of the current row; reads each column once, in order.
  FieldValue Text(SQLUSMALLINT column, const std::string& doing);
  SQLLEN Integer(SQLUSMALLINT column, const std::string& doing);
  // Rows the last UPDATE touched.
  SQLLEN RowCount(const std::string& doing);
  void CloseCursor() noexcept;

  [[noreturn]] void Fail(const std::string& doing) const;

 private:
  // Closes the open cursor and binds the parameters, which must live until the statement has run.
  void Bind(const std::vector<Parameter>& parameters, const std::string& doing);

  Connection& connection_;
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::vector<SQLLEN> lengths_;  // the bound parameters' lengths
  // ExecuteBound's parameters, as bound.
  struct Slot {
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    SQLLEN length = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
  };
  std::vector<Slot> slots_;
};

}  // namespace platform::data::odbc
