#pragma once
// One statement handle: runs SQL with bound parameters, hands out the result
// set's values as the stored bytes (SQL_C_CHAR), whole.

#include <sql.h>
#include <sqlext.h>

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
};

}  // namespace platform::data::odbc
