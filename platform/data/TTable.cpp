/*
 * Presents the rows of a database cursor one at a time and lets the persistent fields read and
 * change the current one. Open finds the database through the session, opens the cursor and sizes
 * the per-field buffers; from then on a field's position in fields_ is also its column number in
 * the cursor. Assignments gather in edit_ and reach the cursor only at Post, while reads look
 * through edit_ and posted_ before asking the cursor. Setup must precede Open, since the setters
 * and AddField refuse an open table. Opening, locking, writing, flushing and closing the cursor go
 * through CallDriver, which turns a hung call into a connection error.
 */
#include "platform/data/TTable.h"

#include <algorithm>

#include "platform/data/Errors.h"
#include "platform/data/FilterExpression.h"
#include "platform/data/TDatabase.h"
#include "platform/data/TSession.h"
#include "platform/data/TStringField.h"

namespace platform::data {

TTable::TTable() = default;

template <class Call>
decltype(auto) TTable::CallDriver(TDatabase& database, std::chrono::seconds limit, Call&& call) {
  bool stoppedAnswering = false;
  try {
    const CallWatchdog::Guard guard(database.Watchdog(), limit);
    try {
      return call();
    } catch (...) {
      // Asked here because the guard is destroyed as the exception leaves the outer try block,
      // before the handlers below run.
      stoppedAnswering = guard.Fired();
      throw;
    }
  } catch (const EDBEngineError& e) {
    if (!stoppedAnswering && e.Category() != ErrorCategory::Connection) throw;
    database.Close();
    // A connection error that came by itself keeps its own message; one raised after the watchdog
    // fired is replaced by the time-out error below.
    if (!stoppedAnswering) throw;
  } catch (...) {
    if (!stoppedAnswering) throw;
    database.Close();
  }
  throw EDBEngineError(ErrorCategory::Connection,
                       "The database server stopped answering: gave up after " +
                           std::to_string(limit.count()) + " seconds");
}

TTable::~TTable() {
  try {
    Close();
  } catch (...) {
    Abandon();
  }
  for (TStringField* field : fields_) field->SetDataSet(nullptr);
}

void TTable::CheckActive() const {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TTable::CheckEditing() const {
  CheckActive();
  if (state_ != TDataSetState::dsEdit) throw EDatabaseError("Dataset not in edit or insert mode");
}

// The caller's words complete the message: "the filter" gives "Cannot change the filter of an open
// dataset".
void TTable::CheckInactive(const char* what) const {
  if (Active()) throw EDatabaseError(std::string("Cannot change ") + what + " of an open dataset");
}

void TTable::SetDatabaseName(const std::string& name) { CheckInactive("the database"); databaseName_ = name; }
void TTable::SetTableName(const std::string& name) { CheckInactive("the table name"); tableName_ = name; }
void TTable::SetIndexFieldNames(const std::string& names) { CheckInactive("the index"); indexFieldNames_ = names; }
void TTable::SetFilter(const std::string& filter) { CheckInactive("the filter"); filter_ = filter; }
void TTable::SetFiltered(bool value) { CheckInactive("the filter"); filtered_ = value; }
void TTable::SetSessionName(const std::string& name) { CheckInactive("the session"); sessionName_ = name; }
void TTable::SetBatchWrites(bool value) { CheckInactive("how rows are written"); batchWrites_ = value; }

void TTable::Open() {
  if (Active()) return;
  TDatabase* database = SessionByName(sessionName_).FindDatabase(databaseName_);
  if (database == nullptr) throw EDatabaseError("Database '" + databaseName_ + "' not found");

  CursorRequest request;
  request.tableName = tableName_;
  request.indexFieldName = indexFieldNames_;
  // "A;B" is refused here, before the database is connected, as are a bad filter and a table
  // without fields.
  if (request.indexFieldName.find(';') != std::string::npos)
    throw EDatabaseError("Ordering by more than one field is not supported: " + indexFieldNames_);
  if (filtered_) request.filter = ParseFilter(filter_);
  request.batchWrites = batchWrites_;
  if (fields_.empty()) throw EDatabaseError("Table " + tableName_ + " has no fields");
  for (const TStringField* field : fields_) request.fieldNames.push_back(field->FieldName());

  database->Open();
  cursor_ = CallDriver(*database, TDatabase::kOpenCallLimit, [&] { return database->Connection().OpenCursor(request); });
  database_ = database;
  rowCallLimit_ = database->RowCallLimit();
  database_->AttachTable(this);
  count_ = cursor_->RecordCount();
  fieldInfo_ = cursor_->Fields();
  // Keeps one entry per field, so StoredField can use the field's index whatever number of entries
  // the cursor returned.
  fieldInfo_.resize(fields_.size());
  edit_ = ChangedFields(fields_.size());
  posted_ = ChangedFields(fields_.size());
  postedHere_ = false;
  index_ = 0;
  state_ = TDataSetState::dsBrowse;
}

// Neither posts nor checks the range: callers settle the pending edit first. The shown assignments
// belong to the row being left, so they are dropped with it.
void TTable::MoveTo(int index) {
  index_ = index;
  edit_.Clear();
  posted_.Clear();
  postedHere_ = false;
}

void TTable::Close() {
  if (!Active()) return;
  {
    const CallWatchdog::Guard guard(database_->Watchdog(), TDatabase::kCloseCallLimit);
    Cancel();
  }
  try {
    CallDriver(*database_, rowCallLimit_, [&] { cursor_->Flush(); });
  } catch (const EDBEngineError& e) {
    // After a lost connection CallDriver has already closed the database, and this returns at
    // once.
    ResumeAfter(e);
    throw;
  }
  try {
    CallDriver(*database_, TDatabase::kCloseCallLimit, [&] { cursor_->Close(); });
  } catch (...) {
    Abandon();
    throw;
  }
  // The edit was cancelled above, so this only releases the cursor and detaches from the database.
  Abandon();
}

void TTable::Abandon() noexcept {
  if (!Active()) return;
  {
    // Giving up an edit and closing the cursor talk to the server too.
    const CallWatchdog::Guard guard(database_->Watchdog(), TDatabase::kCloseCallLimit);
    Cancel();
    cursor_.reset();
  }
  database_->DetachTable(this);
  database_ = nullptr;
  state_ = TDataSetState::dsInactive;
  count_ = 0;
  index_ = 0;
}

int TTable::RecordCount() const {
  CheckActive();
  return count_;
}

void TTable::Edit() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit) return;
  if (count_ == 0) throw EDatabaseError("Cannot edit an empty dataset");
  // The lock comes before the state change: when it is refused, the table stays in browse state
  // with its shown values untouched.
  CallDriver(*database_, rowCallLimit_, [&] { cursor_->LockRow(index_); });
  // Values posted on this row stay shown while this edit assigns.
  if (postedHere_) posted_.TakeOver(edit_);
  postedHere_ = false;
  state_ = TDataSetState::dsEdit;
}

void TTable::Post() {
  CheckActive();
  if (state_ != TDataSetState::dsEdit) return;
  try {
    CallDriver(*database_, rowCallLimit_, [&] { cursor_->WriteRow(index_, edit_); });
  } catch (const EDBEngineError& e) {
    ResumeAfter(e);
    throw;
  }
  // Written, the row is presented with its new values; held, it is not yet,
  // and the edit's values stay shown.
  if (batchWrites_) postedHere_ = true;
  else edit_.Clear();
  state_ = TDataSetState::dsBrowse;
}

void TTable::ResumeAfter(const EDBEngineError& error) {
  if (!Active()) return;  // the database went away with the connection
  // A row number outside the table counts as the current row. With 10 rows and row 7 current, an
  // error at row 3 leads to row 3, and one at row -1 stays at 7.
  const int row = error.Row() >= 0 && error.Row() < count_ ? error.Row() : index_;
  // A lock or write failure of the current row keeps its edit, so the next
  // Post tries again. A row found changed, or an earlier held row failing,
  // gives the edit up: what it was based on is no longer what is stored.
  if (row == index_ && error.Category() != ErrorCategory::RecordChanged) return;
  // Must come before the move, since it unlocks the row at index_.
  Cancel();
  MoveTo(row);
}

void TTable::Cancel() {
  if (state_ != TDataSetState::dsEdit) return;
  cursor_->UnlockRow(index_);
  // posted_ is left alone, so a row posted earlier and still held shows those posted values again.
  edit_.Clear();
  state_ = TDataSetState::dsBrowse;
}

void TTable::Next() {
  CheckActive();
  // A failed Post throws, so the table doesn't advance past an unwritten row.
  Post();
  if (index_ + 1 < count_) MoveTo(index_ + 1);
}

void TTable::First() {
  CheckActive();
  Post();
  // Runs even when row 0 is already current, which ends the showing of values posted there.
  MoveTo(0);
}

std::string TTable::Encoding() const {
  CheckActive();
  return cursor_->Encoding();
}

void TTable::AddField(TStringField* field) {
  CheckInactive("the fields");
  if (std::find(fields_.begin(), fields_.end(), field) != fields_.end()) return;
  field->index_ = static_cast<int>(fields_.size());
  fields_.push_back(field);
}

void TTable::DropField(TStringField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
  field->index_ = -1;
  // Closes the gap: dropping the second of three fields takes the third from index 2 to 1.
  for (size_t i = 0; i < fields_.size(); ++i) fields_[i]->index_ = static_cast<int>(i);
}

void TTable::RemoveField(TStringField* field) {
  try {
    Close();  // a field going away takes the open cursor with it
  } catch (...) {
    // The rows the engine still held could not be written: they are dropped,
    // as when the database closes, and the field goes all the same.
    Abandon();
    DropField(field);
    throw;
  }
  DropField(field);
}

size_t TTable::FieldIndex(const TStringField* field) const {
  const auto i = static_cast<size_t>(field->Index());
  // An index of -1 becomes a huge unsigned number and fails the first test; the second catches a
  // field of another table whose index happens to fit.
  if (i >= fields_.size() || fields_[i] != field)
    throw EDatabaseError("Field '" + field->FieldName() + "' is not a field of " + tableName_);
  return i;
}

ValueView TTable::FieldText(const TStringField* field) const {
  CheckActive();
  const size_t i = FieldIndex(field);
  // Assignments are kept only while editing and, batched, once posted.
  if (!edit_.Empty() && edit_.Assigned(i)) return edit_.Value(i);
  // Consulted after edit_, so a newer assignment to the same field wins over the posted one.
  if (!posted_.Empty() && posted_.Assigned(i)) return posted_.Value(i);
  if (count_ == 0) return std::nullopt;
  return cursor_->Value(index_, i);
}

void TTable::SetFieldText(const TStringField* field, std::string_view text) {
  CheckEditing();
  edit_.Assign(FieldIndex(field), text);
}

void TTable::ClearField(const TStringField* field) {
  CheckEditing();
  // Counts as an assignment, so the field reads as null instead of falling back to its stored
  // value.
  edit_.AssignNull(FieldIndex(field));
}

const FieldInfo& TTable::StoredField(const TStringField* field) const {
  CheckActive();
  return fieldInfo_.at(FieldIndex(field));
}

}  // namespace platform::data
