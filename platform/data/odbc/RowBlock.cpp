/*
 * Binds column buffers to a statement so that the driver writes a whole block of rows into them in
 * one fetch, then hands the values out as views. The driver also fills the row count, row statuses
 * and value lengths, which Fetch checks before Value may read them. The statement must outlive the
 * block.
 */
#include "platform/data/odbc/RowBlock.h"

#include <cstdint>

#include "platform/data/Errors.h"
#include "platform/data/odbc/Error.h"
#include "platform/data/odbc/DriverManager.h"

namespace platform::data::odbc {

namespace {

SQLPOINTER Attribute(std::uintptr_t value) { return reinterpret_cast<SQLPOINTER>(value); }

}  // namespace

RowBlock::RowBlock(Statement& stmt, const std::vector<size_t>& widths, size_t rows)
    : stmt_(stmt), rows_(rows), status_(rows) {
  const std::string doing = "Cannot prepare to read rows";
  const SQLHSTMT h = stmt_.Handle();
  if (!Succeeded(DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, Attribute(SQL_BIND_BY_COLUMN), 0)) ||
      !Succeeded(DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, Attribute(rows_), 0)) ||
      !Succeeded(DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, status_.data(), 0)) ||
      !Succeeded(DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0)))
    stmt_.Fail(doing);
  // The driver keeps these addresses. Growing data_ or length_ moves the inner vectors but not
  // their heap buffers, so columns bound earlier stay valid.
  for (size_t c = 0; c < widths.size(); ++c) {
    sizes_.push_back(widths[c] + 1);  // and the terminating zero
    data_.emplace_back(sizes_[c] * rows_);
    length_.emplace_back(rows_);
    if (!Succeeded(DriverManager().SQLBindCol(h, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, data_[c].data(),
                              static_cast<SQLLEN>(sizes_[c]), length_[c].data())))
      stmt_.Fail(doing);
  }
}

// The statement lives on, and a later fetch through it would otherwise write into freed buffers.
// Results are ignored, as a destructor must not throw.
RowBlock::~RowBlock() {
  const SQLHSTMT h = stmt_.Handle();
  DriverManager().SQLFreeStmt(h, SQL_UNBIND);
  DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, Attribute(1), 0);
  DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  DriverManager().SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
}

size_t RowBlock::Fetch(const std::string& doing) {
  fetched_ = 0;
  const SQLRETURN rc = DriverManager().SQLFetchScroll(stmt_.Handle(), SQL_FETCH_NEXT, 0);
  if (rc == SQL_NO_DATA) return 0;
  if (!Succeeded(rc)) stmt_.Fail(doing);
  for (size_t r = 0; r < fetched_; ++r) {
    if (status_[r] == SQL_ROW_ERROR)
      throw EDBEngineError(ErrorCategory::General, doing + ": the driver could not read a row");
    for (size_t c = 0; c < sizes_.size(); ++c) {
      const SQLLEN n = length_[c][r];
      // Truncation is only a warning to ODBC, so it is caught here. With a width of 5 the buffer
      // has 6 bytes: length 5 passes, 6 throws.
      if (n != SQL_NULL_DATA && (n < 0 || static_cast<size_t>(n) >= sizes_[c]))
        throw EDBEngineError(ErrorCategory::General,
                             doing + ": a value is longer than its column's declared size");
    }
  }
  return fetched_;
}

// The view points into the bound buffer, so the next Fetch overwrites it. Row must be below the
// count Fetch last returned.
ValueView RowBlock::Value(size_t row, size_t column) const {
  const SQLLEN n = length_[column][row];
  if (n == SQL_NULL_DATA) return std::nullopt;
  return std::string_view(data_[column].data() + row * sizes_[column], static_cast<size_t>(n));
}

}  // namespace platform::data::odbc
