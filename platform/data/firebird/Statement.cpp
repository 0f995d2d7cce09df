/*
 * Prepares one statement, binds its parameters and copies its rows out as SqlValue. The
 * constructor allocates the handle, prepares the SQL and describes both sides into two
 * descriptors: in_ points at the caller's bytes during a call, out_ owns the buffers that rows
 * arrive in. Execute opens a cursor that Fetch walks to its end, while ExecuteSingleton gets its
 * row from the execution itself and opens none. Both close an earlier cursor before running again.
 */
#include "platform/data/firebird/Statement.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ClientLibrary.h"

namespace platform::data::firebird {

namespace {

constexpr unsigned short kDialect = 3;

struct FreeXsqlda {
  void operator()(XSQLDA* da) const { std::free(da); }
};
using XsqldaPtr = std::unique_ptr<XSQLDA, FreeXsqlda>;

// The memory comes from calloc, so it must go back through free, which FreeXsqlda does. sqln tells
// the library how many entries there is room for; sqld, zero at first, is its answer of how many
// there are.
XsqldaPtr NewXsqlda(short n) {
  auto* da = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(n)));
  if (da == nullptr) throw std::bad_alloc();
  da->version = SQLDA_VERSION1;
  da->sqln = n;
  return XsqldaPtr(da);
}

}  // namespace

// An XSQLDA with a buffer for each of its values.
struct Statement::Descriptor {
  XsqldaPtr da = NewXsqlda(1);
  std::vector<std::vector<std::max_align_t>> buffers;
  std::vector<short> nulls;
  std::vector<XSQLVAR> described;  // parameters as the server described them

  void Resize(short n) { da = NewXsqlda(n); }
  int Count() const { return da->sqld; }
  // Gives each described column a buffer of its size.
  void BindOutput() {
    const int n = Count();
    buffers.assign(static_cast<size_t>(n), {});
    nulls.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      XSQLVAR& v = da->sqlvar[i];
      // A varying value arrives behind a two-byte length that sqllen leaves out: a sqllen of 10
      // needs 12 bytes. Elements of max_align_t align the buffer for numbers as well as text, and
      // the extra one makes up for the division rounding down.
      size_t size = static_cast<size_t>(v.sqllen) + ((v.sqltype & ~1) == SQL_VARYING ? 2 : 0);
      buffers[static_cast<size_t>(i)].resize(size / sizeof(std::max_align_t) + 1);
      v.sqldata = reinterpret_cast<ISC_SCHAR*>(buffers[static_cast<size_t>(i)].data());
      v.sqlind = &nulls[static_cast<size_t>(i)];
    }
  }
};

SqlValue TextValue(const FieldValue& value) {
  SqlValue v;
  v.type = SQL_TEXT;
  v.null = !value.has_value();
  if (value) v.data = *value;
  return v;
}

// Only SQL_TEXT is trimmed, so blanks at the end of varying text survive. "AB  " has its last
// other character at 1 and gives "AB"; a value of blanks alone gives an empty string, not NULL.
FieldValue PresentedText(const SqlValue& value) {
  if (value.null) return std::nullopt;
  if (value.type != SQL_TEXT) return value.data;
  const size_t end = value.data.find_last_not_of(' ');
  return value.data.substr(0, end == std::string::npos ? 0 : end + 1);
}

Statement::Statement(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql,
                     std::string words)
    : words_(std::move(words)), in_(new Descriptor), out_(new Descriptor) {
  ISC_STATUS_ARRAY status;
  Client().isc_dsql_allocate_statement(status, db, &handle_.value);
  if (Failed(status)) Fail(status);
  Client().isc_dsql_prepare(status, tr, &handle_.value, 0, sql.c_str(), kDialect, out_->da.get());
  if (Failed(status)) Fail(status);
  // The descriptor starts with room for one column. With five, prepare sets sqld to 5 while sqln
  // is 1, so a larger one is made and described again; BindOutput must wait for that, since Resize
  // discards the old entries.
  if (out_->da->sqld > out_->da->sqln) {
    out_->Resize(out_->da->sqld);
    Client().isc_dsql_describe(status, &handle_.value, kDialect, out_->da.get());
    if (Failed(status)) Fail(status);
  }
  out_->BindOutput();
  Client().isc_dsql_describe_bind(status, &handle_.value, kDialect, in_->da.get());
  if (Failed(status)) Fail(status);
  if (in_->da->sqld > in_->da->sqln) {
    in_->Resize(in_->da->sqld);
    Client().isc_dsql_describe_bind(status, &handle_.value, kDialect, in_->da.get());
    if (Failed(status)) Fail(status);
  }
  // Bind overwrites the types in in_, so the server's description is kept apart for the next
  // execution to compare with.
  in_->described.assign(in_->da->sqlvar, in_->da->sqlvar + in_->da->sqld);
}

Statement::~Statement() = default;

Statement::Handle::~Handle() {
  // Zero means that the allocation never succeeded and there is nothing to drop.
  if (value == 0) return;
  ISC_STATUS_ARRAY status;
  Client().isc_dsql_free_statement(status, &value, DSQL_drop);
}

void Statement::Fail(const ISC_STATUS* status) const { ThrowStatus(status, words_); }

// Points the input descriptor at the caller's values without copying them, so params must stay
// unchanged until the execute call returns. The count is checked first because the loop indexes
// the descriptor by parameter.
void Statement::Bind(const std::vector<SqlValue>& params) {
  if (static_cast<int>(params.size()) != in_->Count())
    throw EDBEngineError(ErrorCategory::General, words_ + ": wrong number of parameters");
  in_->nulls.assign(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    XSQLVAR& v = in_->da->sqlvar[i];
    const SqlValue& p = params[i];
    // Varying text goes as CHAR of its own length: the bytes are the same.
    const short type = p.type == SQL_VARYING ? static_cast<short>(SQL_TEXT) : p.type;
    // Text keeps the described character set: that of the connection, or the column's.
    const short describedType = static_cast<short>(in_->described[i].sqltype & ~1);
    const bool textIntoText =
        type == SQL_TEXT && (describedType == SQL_TEXT || describedType == SQL_VARYING);
    v.sqlsubtype = textIntoText ? in_->described[i].sqlsubtype : p.subType;
    // The low bit marks the value as nullable; without it the library would not look at the
    // indicator, where -1 stands for NULL.
    v.sqltype = static_cast<short>(type | 1);
    v.sqlscale = p.scale;
    v.sqllen = static_cast<short>(p.data.size());
    v.sqldata = const_cast<ISC_SCHAR*>(p.data.data());
    in_->nulls[i] = p.null ? -1 : 0;
    v.sqlind = &in_->nulls[i];
  }
}

// A statement with an open cursor can't be executed again, so that is closed first. One without
// output columns opens no cursor, and Fetch then returns false at once.
void Statement::Execute(isc_tr_handle* tr, const std::vector<SqlValue>& params) {
  CloseCursor();
  Bind(params);
  ISC_STATUS_ARRAY status;
  Client().isc_dsql_execute(status, tr, &handle_.value, kDialect, in_->Count() > 0 ? in_->da.get() : nullptr);
  if (Failed(status)) Fail(status);
  cursorOpen_ = out_->Count() > 0;
}

bool Statement::Fetch(std::vector<SqlValue>& row) {
  if (!cursorOpen_) return false;
  ISC_STATUS_ARRAY status;
  const ISC_STATUS rc = Client().isc_dsql_fetch(status, &handle_.value, kDialect, out_->da.get());
  // 100 is the code for no more rows, not an error, so it is tested before Failed.
  if (rc == 100) {
    CloseCursor();
    return false;
  }
  if (Failed(status)) {
    // CloseCursor works with a status array of its own, which leaves the fetch error intact for
    // Fail.
    CloseCursor();
    Fail(status);
  }
  ReadOutput(row);
  return true;
}

void Statement::ReadOutput(std::vector<SqlValue>& row) const {
  const int n = out_->Count();
  row.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const XSQLVAR& v = out_->da->sqlvar[i];
    SqlValue& value = row[static_cast<size_t>(i)];
    value.type = static_cast<short>(v.sqltype & ~1);
    value.subType = v.sqlsubtype;
    value.scale = v.sqlscale;
    // The indicator counts only when the nullable bit is set.
    value.null = (v.sqltype & 1) != 0 && *v.sqlind < 0;
    if (value.null) {
      value.data.clear();
    } else if (value.type == SQL_VARYING) {
      unsigned short length;
      std::memcpy(&length, v.sqldata, sizeof length);
      // The length word is capped at the column's size so that the copy stays inside the buffer.
      // For "abc" in a column of 10 bytes it is 3, and the text starts at offset 2.
      if (length > static_cast<unsigned short>(v.sqllen))
        length = static_cast<unsigned short>(v.sqllen);
      value.data.assign(v.sqldata + 2, length);
    } else {
      value.data.assign(v.sqldata, static_cast<size_t>(v.sqllen));
    }
  }
}

// For varying text this leaves out the length word, just as SqlValue::data does.
size_t Statement::ColumnBytes(int i) const {
  return static_cast<size_t>(out_->da->sqlvar[i].sqllen);
}

void Statement::CloseCursor() noexcept {
  if (!cursorOpen_) return;
  ISC_STATUS_ARRAY status;
  Client().isc_dsql_free_statement(status, &handle_.value, DSQL_close);
  cursorOpen_ = false;
}

bool Statement::ExecuteSingleton(isc_tr_handle* tr, const std::vector<SqlValue>& params,
                                 std::vector<SqlValue>& row) {
  CloseCursor();
  Bind(params);
  const int n = out_->Count();
  if (n == 0) throw EDBEngineError(ErrorCategory::General, words_ + ": nothing returned");
  // The indicators start at -1. A returned row sets the last one to 0, as its column is never
  // NULL, so a -1 still there after the call means that no row came back.
  for (int i = 0; i < n; ++i) {
    out_->da->sqlvar[i].sqltype |= 1;  // ask for the indicators: no row leaves them NULL
    out_->nulls[static_cast<size_t>(i)] = -1;
  }
  ISC_STATUS_ARRAY status;
  const ISC_STATUS rc = Client().isc_dsql_execute2(status, tr, &handle_.value, kDialect,
                                          in_->Count() > 0 ? in_->da.get() : nullptr,
                                          out_->da.get());
  // A singleton SELECT that finds no row fails with isc_stream_eof.
  if (rc == 100 || (Failed(status) && status[1] == isc_stream_eof)) return false;
  if (Failed(status)) Fail(status);
  if (out_->nulls[static_cast<size_t>(n - 1)] < 0) return false;
  ReadOutput(row);
  return true;
}

}  // namespace platform::data::firebird
