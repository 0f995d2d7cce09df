#pragma once
// The interface every back-end implements: a connection that opens cursors,
// and a cursor over the ordered, filtered rows of one table. One folder per
// back-end (paradox/, firebird/, odbc/); each has a Connection, a Cursor and
// an Error unit, and whatever else its storage needs.
//
// A cursor is a snapshot taken at open: its rows, their order and their
// presented values. There is one way to read and one to write. Value gives a
// presented field as a view. The caller writes row by row: LockRow, then
// WriteRow with the fields it changed (or UnlockRow to give up); Flush writes
// out what the cursor holds, and Close makes it durable.
//
// CursorRequest::batchWrites is the hold size. Off, each WriteRow writes its
// row (on a server, commits it) before it returns. On, a back-end may hold
// handed-over rows and write them out together (per block, per chunk), at a
// later WriteRow or at Flush. Whatever the back-end does inside:
// - a row is covered by a lock while it is checked and written;
// - a row whose stored values no longer equal the ones the cursor presents is
//   never overwritten (RecordChanged), and from then on the cursor presents
//   that row's stored values;
// - rows are written in cursor order: when a row fails, every row handed over
//   before it is written and it and every later row are not. The failing row
//   keeps its presented values, as do the later rows that were held;
// - the presented values of a row become the written ones once it is written.
//
// Errors are EDBEngineError. Those of WriteRow and Flush may concern a row
// handed over earlier and held: Row() names the row an error is about, and
// is -1 when that is the row of the call itself.

#include <algorithm>
#include <cstddef>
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
// A value where the cursor keeps it; std::nullopt: no value.
using ValueView = std::optional<std::string_view>;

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

// The fields a write gives new values, by their place in
// CursorRequest::fieldNames; the others keep their presented values. Used
// again row after row, its strings keep their room.
class ChangedFields {
 public:
  ChangedFields() = default;
  explicit ChangedFields(size_t fieldCount) : values_(fieldCount), assigned_(fieldCount, 0) {}

  size_t FieldCount() const { return values_.size(); }
  bool Empty() const { return count_ == 0; }
  bool Assigned(size_t field) const { return assigned_.at(field) != 0; }
  // The new value of an assigned field.
  const FieldValue& Value(size_t field) const { return values_.at(field); }

  void Assign(size_t field, std::string_view text) {
    FieldValue& value = Slot(field);
    if (value) value->assign(text);
    else value.emplace(text);
  }
  void AssignNull(size_t field) { Slot(field).reset(); }
  // Forgets every assignment.
  void Clear() {
    if (count_ == 0) return;
    std::fill(assigned_.begin(), assigned_.end(), uint8_t{0});
    count_ = 0;
  }
  // Takes `newer`'s assignments over its own, and leaves it with none. When
  // this holds none, the strings change hands: views of them stay valid.
  void TakeOver(ChangedFields& newer);

 private:
  FieldValue& Slot(size_t field) {
    if (assigned_.at(field) == 0) {
      assigned_[field] = 1;
      ++count_;
    }
    return values_[field];
  }

  std::vector<FieldValue> values_;
  std::vector<uint8_t> assigned_;  // per field: 1 when assigned
  size_t count_ = 0;
};

class DriverCursor {
 public:
  virtual ~DriverCursor() = default;

  // Visible rows, fixed at open.
  virtual int RecordCount() const = 0;
  // The presented value of field `field` (CursorRequest::fieldNames order) of
  // row `index` (0-based). The view stays valid until the next WriteRow,
  // Flush or Close, or the next Value of another row (a cursor that can't
  // view its rows in place keeps a copy of one row and gives views of that).
  virtual ValueView Value(int index, size_t field) const = 0;
  // The stored columns of the presented fields, in CursorRequest::fieldNames
  // order, so that a run can refuse before its first write.
  virtual std::vector<FieldInfo> Fields() const = 0;
  // Starts the edit of row `index`. A back-end may take the row's lock here
  // (waiting no longer than its lock time-out) or leave it to the write, where
  // the lock comes with the write. Either way RecordLocked or RecordChanged
  // are reported at the latest when the row is written.
  virtual void LockRow(int index) = 0;
  // Hands over row `index` with `changes` (FieldCount: the presented fields).
  // Its new values are checked and written, or held to be written later
  // (batchWrites), after checking that the stored row is still the presented
  // one, every presented field of it. A row whose new values equal the
  // presented ones may be written, checked, or left alone. Throws for this
  // row, or for an earlier held row (Row() names it: see the header comment).
  virtual void WriteRow(int index, const ChangedFields& changes) = 0;
  // Gives up the edit started by LockRow, writing nothing. Never throws.
  virtual void UnlockRow(int index) noexcept = 0;
  // Writes out every row held; with nothing held, does nothing. Its errors
  // name their row (Row()); the cursor stays usable.
  virtual void Flush() = 0;
  // Makes what was written durable and lets go of the table: called once,
  // after a Flush that succeeded. It may fail (a sync or a close refused); the
  // cursor is done with either way. A cursor destroyed without it abandons
  // whatever it still holds.
  virtual void Close() = 0;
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
