#pragma once
// The interface every back-end implements: a connection that opens cursors,
// and a cursor over the ordered, filtered rows of one table. One folder per
// back-end (paradox/, firebird/, odbc/), each with the same file names.
//
// A cursor is a snapshot taken at open: its rows, their order and their
// presented values. Writing goes row by row: LockRow, then WriteRow (or
// UnlockRow to give up). A row whose stored values no longer equal the ones
// the cursor presents is never overwritten.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/TStrings.h"

namespace platform::data {

enum class TTransIsolation { tiDirtyRead, tiReadCommitted, tiRepeatableRead };

// No value is std::nullopt. Values are the stored bytes, never cut.
using FieldValue = std::optional<std::string>;
using RowValues = std::vector<FieldValue>;

enum class FilterKind { None, IsNull, IsNotNull };
struct RowFilter {
  FilterKind kind = FilterKind::None;
  std::string fieldName;
};

struct CursorRequest {
  std::string tableName;
  std::string indexFieldName;           // ascending order; empty: the table's own order
  RowFilter filter;
  std::vector<std::string> fieldNames;  // the character columns presented, in this order
};

struct ConnectionParams {
  TStrings params;  // "NAME=value" lines: the alias's, overridden by the program's
  TTransIsolation transIsolation = TTransIsolation::tiReadCommitted;
};

class DriverCursor {
 public:
  virtual ~DriverCursor() = default;

  // Visible rows, fixed at open.
  virtual int RecordCount() const = 0;
  // The presented values of row `index` (0-based), in CursorRequest::fieldNames order.
  virtual RowValues ReadRow(int index) const = 0;
  // Takes the row's lock without waiting longer than the back-end's lock time-out.
  // Fails with RecordLocked, or RecordChanged when the stored row differs from
  // the presented one. A back-end whose lock reads nothing (Paradox) leaves that
  // check to WriteRow.
  virtual void LockRow(int index) = 0;
  // Writes the fields that differ from the presented values, checking again that
  // the stored row is still the presented one; then releases the lock. Takes the
  // lock first when it is not held. On success the presented values become
  // `values`; on failure the stored row keeps its values.
  virtual void WriteRow(int index, const RowValues& values) = 0;
  // Gives up the lock taken by LockRow, writing nothing. Never throws.
  virtual void UnlockRow(int index) noexcept = 0;
  // The character set of the stored text, as an iconv name ("CP1252", "CP850").
  // Tables that don't say are taken to hold Windows-1252.
  virtual std::string Encoding() const { return "CP1252"; }
};

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;
  virtual std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) = 0;
  // How long a row lock is waited for (LOCK TIMEOUT), in seconds; 0 for a
  // back-end that never waits.
  virtual int LockTimeoutSeconds() const { return 0; }
  // The files that hold the table, for a back-end that keeps it in files.
  virtual std::vector<std::string> TableFiles(const std::string& /*tableName*/) const { return {}; }
};

}  // namespace platform::data
