#pragma once
// The interface every back-end implements: a connection that opens cursors,
// and a cursor over the ordered, filtered rows of one table. One folder per
// back-end (paradox/, firebird/, odbc/); each has a Connection, a Cursor and
// an Error unit, and whatever else its storage needs.
//
// A cursor is a snapshot taken at open: its rows, their order and their
// presented values. The caller writes row by row: LockRow, then WriteRow (or
// UnlockRow to give up), and ends with Close. Without batchWrites each row is
// written (and committed) by its own WriteRow. With it, a back-end may hold
// written rows and write them out together (per block, per chunk); Flush
// writes out what it holds. Whatever the back-end does inside:
// - a row is covered by a lock while it is checked and written;
// - a row whose stored values no longer equal the ones the cursor presents is
//   never overwritten (RecordChanged), and from then on the cursor presents
//   that row's stored values;
// - rows are written in cursor order: when a row fails, every row handed over
//   before it is written and it and every later row are not. The error names
//   the failing row (EDBEngineError::Row), which keeps its presented values,
//   as do the later rows that were held;
// - the presented values of a row become the written ones once it is written.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // How rows are written. Off: each handed-over row is checked and written (on
  // a server, committed) by the WriteRow that hands it over, changed or not.
  // On: rows may be held and written out together, per block or chunk, and a
  // row whose values equal the presented ones is neither locked nor written.
  bool batchWrites = false;
};

// What the stored column of a presented field allows.
struct FieldInfo {
  int width = 0;             // characters the column holds; 0: not known
  std::string writeRefusal;  // why a write to this field would be refused; empty: writable
};

class DriverCursor {
 public:
  virtual ~DriverCursor() = default;

  // Visible rows, fixed at open.
  virtual int RecordCount() const = 0;
  // The presented values of row `index` (0-based), in CursorRequest::fieldNames order.
  virtual RowValues ReadRow(int index) const = 0;
  // The same into `values`, whose strings a back-end may reuse: a caller that
  // reads row after row then allocates nothing per row.
  virtual void ReadRowInto(int index, RowValues& values) const { values = ReadRow(index); }
  // Whether ReadFieldInto reads a field without the rest of its row, so that
  // a caller may read only the fields it looks at. Asked once, at open.
  virtual bool ReadsFields() const { return false; }
  // The presented value of field `field` (CursorRequest::fieldNames order) of row `index`.
  virtual void ReadFieldInto(int index, size_t field, FieldValue& value) const { value = ReadRow(index).at(field); }
  // Whether FieldView gives a field's presented value where the cursor keeps
  // it, without a copy. Asked once, at open, of a cursor that ReadsFields.
  virtual bool ViewsFields() const { return false; }
  // The presented value of field `field` of row `index`, in place; a null
  // data() when it holds none. It stays valid until the next WriteRow or
  // Flush, or until the cursor closes.
  virtual std::string_view FieldView(int index, size_t field) const {
    (void)index;
    (void)field;
    return {};
  }
  // The stored columns of the presented fields, in CursorRequest::fieldNames
  // order, so that a run can refuse before its first write. Empty: not known.
  virtual std::vector<FieldInfo> Fields() const { return {}; }
  // Starts the edit of row `index`. A back-end may take the row's lock here
  // (waiting no longer than its lock time-out) or leave it to the write, where
  // the lock comes with the write. Either way RecordLocked or RecordChanged
  // are reported at the latest when the row is written.
  virtual void LockRow(int index) = 0;
  // Hands over the row's new values: the fields that differ from the presented
  // values are written, checking that the stored row is still the presented
  // one. The back-end may write at once or hold the row for a later write, in
  // this call or in Flush; a row whose values equal the presented ones may be
  // written, checked, or left alone. Errors may concern an earlier held row:
  // see the header comment.
  virtual void WriteRow(int index, const RowValues& values) = 0;
  // Whether the cursor takes a row as WriteAssigned hands it over: only the
  // fields the caller assigned. Asked once, at open.
  virtual bool TakesAssigned() const { return false; }
  // WriteRow for a cursor that TakesAssigned: values[j] is looked at only
  // where assigned[j] is set; every other field keeps its presented value.
  // The rest is as WriteRow: the row is checked as a whole, every presented
  // field against what is stored.
  virtual void WriteAssigned(int index, const RowValues& values, const std::vector<uint8_t>& assigned) {
    (void)assigned;
    WriteRow(index, values);
  }
  // Gives up the edit started by LockRow, writing nothing. Never throws.
  virtual void UnlockRow(int index) noexcept = 0;
  // Writes out every row held. A back-end that holds nothing has nothing to do.
  // On failure the error names the row, as WriteRow's, and the cursor stays usable.
  virtual void Flush() {}
  // Makes what was written durable and lets go of the table: called once,
  // after a Flush that succeeded. It may fail (a sync or a close refused); the
  // cursor is done with either way. A cursor destroyed without it abandons
  // whatever it still holds.
  virtual void Close() {}
  // The character set of the stored text, as an iconv name ("CP1252", "CP850").
  // Tables that don't say are taken to hold Windows-1252.
  virtual std::string Encoding() const { return "CP1252"; }
};

class DriverConnection {
 public:
  virtual ~DriverConnection() = default;
  virtual std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) = 0;
  // The files that hold the table, for a back-end that keeps it in files.
  virtual std::vector<std::string> TableFiles(const std::string& /*tableName*/) const { return {}; }
};

}  // namespace platform::data
