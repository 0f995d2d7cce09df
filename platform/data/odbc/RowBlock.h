#pragma once
// A block of result rows fetched in one call (SQL_ATTR_ROW_ARRAY_SIZE), each
// column bound to a buffer of its own (column-wise) and read as text
// (SQL_C_CHAR), in place of one SQLFetch per row and one SQLGetData per value.

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "platform/data/odbc/RowStore.h"
#include "platform/data/odbc/Statement.h"

namespace platform::data::odbc {

class RowBlock {
 public:
  // The widest value a bound buffer takes; wider columns are read value by value.
  static constexpr size_t kMaxWidth = 1024;

  // Binds the statement's result columns; widths[i] bytes the longest value of
  // column i (without a terminating zero). The bindings hold for every result
  // the statement yields while the block lives.
  RowBlock(Statement& stmt, const std::vector<size_t>& widths, size_t rows);
  ~RowBlock();
  RowBlock(const RowBlock&) = delete;
  RowBlock& operator=(const RowBlock&) = delete;

  // Fetches the next block of the open result: the rows fetched, 0 at its end.
  // A value longer than its buffer is an error, never cut short.
  size_t Fetch(const std::string& doing);
  ValueView Value(size_t row, size_t column) const;

 private:
  Statement& stmt_;
  size_t rows_;
  std::vector<size_t> sizes_;              // per column: buffer bytes per row
  std::vector<std::vector<char>> data_;    // per column: rows_ buffers
  std::vector<std::vector<SQLLEN>> length_;
  std::vector<SQLUSMALLINT> status_;
  SQLULEN fetched_ = 0;
};

}  // namespace platform::data::odbc
