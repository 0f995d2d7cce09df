#pragma once
// A table of a database, reached through its DatabaseName in the same session.
// Open presents the rows passing Filter (when Filtered) in ascending order of
// IndexFieldNames, positioned on the first; only the persistent fields are
// seen. Edit locks the current row; Post writes it back and unlocks it.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/TStringField.h"

namespace platform::data {

class TDatabase;
class TSession;
class EDBEngineError;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit };

class TTable {
 public:
  TTable();
  ~TTable();
  TTable(const TTable&) = delete;
  TTable& operator=(const TTable&) = delete;

  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name);
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& names);
  // "FIELD IS NOT NULL" or "FIELD IS NULL"; anything else fails at Open.
  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool value);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  // Off (the default): each Post writes its row, changed or not, and on a
  // server commits it, before it returns. On: the engine may hold posted rows
  // and write them out per block or chunk (at a later Post or at Close), and
  // skips a row whose values did not change. Fixed at Open.
  bool BatchWrites() const { return batchWrites_; }
  void SetBatchWrites(bool value);

  bool Active() const { return state_ != TDataSetState::dsInactive; }
  TDataSetState State() const { return state_; }

  // No effect when already open. Connects the database when it is closed.
  void Open();
  // Cancels a pending edit and writes out the rows the engine still holds;
  // when that fails the table stays open on the failing row. Then makes the
  // writes durable; when that fails the table is closed all the same and the
  // error says so. The database stays connected.
  void Close();
  // Closes without writing out held rows (they keep their stored values).
  // For the database when it goes away, and for the destructor. Never throws.
  void Abandon() noexcept;
  // The number of visible rows, fixed at Open.
  int RecordCount() const;
  // No effect in edit state.
  void Edit();
  // No effect in browse state. On failure the row stays in edit state.
  void Post();
  // Gives up the edit: the lock is released and nothing is written.
  void Cancel();
  // Posts a pending edit, then moves on; on the last row it stays there.
  void Next();
  // Posts a pending edit, then moves to the first row.
  void First();
  // 0-based position of the current row.
  int RecNo() const { return index_; }
  // The stored text's character set, as an iconv name.
  std::string Encoding() const;

  // For the fields.
  void AddField(TStringField* field);
  void RemoveField(TStringField* field);
  // Asked for a few times a row: inline, the field found by the place it remembers.
  const FieldValue& FieldData(const TStringField* field) const {
    CheckActive();
    // Open sized the per-field vectors to the fields, which FieldIndex checked.
    const size_t i = FieldIndex(field);
    const uint8_t where = where_[i];
    if (where & kInEdit) return editRow_[i];
    if (where == kUnread) return ReadField(i);
    return row_[i];
  }
  // The same as text, in place where the cursor ViewsFields; a null data()
  // when the field holds no value.
  std::string_view FieldText(const TStringField* field) const {
    CheckActive();
    const size_t i = FieldIndex(field);
    const uint8_t where = where_[i];
    if (where == kUnread && viewsFields_) return cursor_->FieldView(index_, i);
    const FieldValue& value = where & kInEdit ? editRow_[i] : where == kUnread ? ReadField(i) : row_[i];
    return value ? std::string_view(*value) : std::string_view();
  }
  void SetFieldData(const TStringField* field, FieldValue value);
  // The same with a text, copied into the edit buffer's own string.
  void SetFieldText(const TStringField* field, std::string_view text) {
    FieldValue& slot = AssignedSlot(field);
    if (slot) slot->assign(text);
    else slot.emplace(text);
  }
  // What the field's stored column allows.
  const FieldInfo& StoredField(const TStringField* field) const;

 private:
  void CheckActive() const {
    if (!Active()) ThrowClosed();
  }
  void CheckEditing() const {
    if (state_ != TDataSetState::dsEdit) ThrowNotEditing();
  }
  [[noreturn]] static void ThrowClosed();
  [[noreturn]] void ThrowNotEditing() const;
  void CheckInactive(const char* what) const;
  size_t FieldIndex(const TStringField* field) const {
    // Asked for once per field per row: the field remembers where it was.
    const size_t hint = field->indexInTable_;
    if (hint < fields_.size() && fields_[hint] == field) return hint;
    return FindField(field);
  }
  size_t FindField(const TStringField* field) const;
  // The edit's slot for the field, which now reads from there; its presented
  // value stays where it is (in row_, or unread at the cursor) for a Cancel.
  FieldValue& AssignedSlot(const TStringField* field) {
    CheckEditing();
    const size_t i = FieldIndex(field);
    assigned_[i] = 1;
    where_[i] |= kInEdit;
    return editRow_[i];
  }
  void LoadCurrentRow();
  // Reads a field of the current row not read yet.
  const FieldValue& ReadField(size_t i) const;
  // After a failed write: the edit is given up unless the error is the
  // current row's own lock or write failure, and the table moves to the row
  // the error names, presenting its stored values.
  void ResumeAfter(const EDBEngineError& error);
  // Runs a call into the driver, bounded by the database's watchdog. A lost
  // connection can't be resumed: the database is closed (and this table with
  // it), so the next Open reconnects.
  template <class Call>
  decltype(auto) CallDriver(TDatabase& database, std::chrono::seconds limit, Call&& call);

  std::string databaseName_;
  std::string tableName_;
  std::string indexFieldNames_;
  std::string filter_;
  bool filtered_ = false;
  bool batchWrites_ = false;
  std::string sessionName_ = "Default";
  std::vector<TStringField*> fields_;

  TDataSetState state_ = TDataSetState::dsInactive;
  TDatabase* database_ = nullptr;
  std::unique_ptr<DriverCursor> cursor_;
  int count_ = 0;
  int index_ = 0;
  std::vector<FieldInfo> fieldInfo_;  // per field, fixed at Open
  // The database's RowCallLimit, fixed at Open (its lock timeout is the
  // connection's): asked for twice a row otherwise.
  std::chrono::seconds rowCallLimit_{0};
  // An edit keeps the values assigned apart: the presented values stay as
  // they are until Post or a move, which TStringField::AsStringView relies
  // on. A field not assigned reads its presented value.
  // A cursor that ReadsFields is asked for a field when it is first read on
  // a row; a posted value stays in editRow_ until the next move or Edit.
  mutable RowValues row_;  // as presented
  RowValues editRow_;      // the assigned fields' values: being edited, or posted
  // Per field, where its current value is: kInEdit set, in editRow_, over
  // the presented value; that is in row_ (kInRow) or not read yet (kUnread).
  enum : uint8_t { kInRow = 0, kUnread = 1, kInEdit = 2 };
  mutable std::vector<uint8_t> where_;
  std::vector<uint8_t> assigned_;       // per field, while editing
  bool takesAssigned_ = false;          // the cursor's TakesAssigned, fixed at Open
  bool readsFields_ = false;            // the cursor's ReadsFields, fixed at Open
  bool viewsFields_ = false;            // and its ViewsFields
  bool postedHere_ = false;             // values posted on this row are in editRow_
};

inline std::string_view TStringField::AsStringView() const {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  // The table keeps the presented row apart from the one being edited.
  return dataSet_->FieldText(this);
}

inline void TStringField::SetAsString(std::string_view value) {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  // Cutting a value to fit would lose part of it: refuse it instead.
  if (value.size() > static_cast<size_t>(size_)) ThrowTooLong(value.size());
  dataSet_->SetFieldText(this, value);
}

inline FieldValue TStringField::Value() const {
  if (dataSet_ == nullptr) ThrowNoDataSet();
  const std::string_view text = dataSet_->FieldText(this);
  if (text.data() == nullptr) return std::nullopt;
  return std::string(text);
}

}  // namespace platform::data
