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
      stoppedAnswering = guard.Fired();
      throw;
    }
  } catch (const EDBEngineError& e) {
    if (!stoppedAnswering && e.Category() != ErrorCategory::Connection) throw;
    database.Close();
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

void TTable::ThrowClosed() { throw EDatabaseError("Cannot perform this operation on a closed dataset"); }

void TTable::ThrowNotEditing() const {
  CheckActive();
  throw EDatabaseError("Dataset not in edit or insert mode");
}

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
  fieldInfo_.resize(fields_.size());
  takesAssigned_ = cursor_->TakesAssigned();
  readsFields_ = cursor_->ReadsFields();
  viewsFields_ = readsFields_ && cursor_->ViewsFields();
  row_.resize(fields_.size());
  editRow_.resize(fields_.size());
  assigned_.assign(fields_.size(), 0);
  where_.assign(fields_.size(), kInRow);
  index_ = 0;
  state_ = TDataSetState::dsBrowse;
  LoadCurrentRow();
}

void TTable::LoadCurrentRow() {
  postedHere_ = false;
  if (count_ > 0 && readsFields_) {
    // Each field is read when it is first asked for. A few fields: a store
    // where needed costs less than the call to memset a fill becomes.
    for (uint8_t& where : where_)
      if (where != kUnread) where = kUnread;
    return;
  }
  std::fill(where_.begin(), where_.end(), kInRow);
  if (count_ > 0) cursor_->ReadRowInto(index_, row_);
  else row_.assign(fields_.size(), std::nullopt);
}

const FieldValue& TTable::ReadField(size_t i) const {
  cursor_->ReadFieldInto(index_, i, row_[i]);
  where_[i] = kInRow;
  return row_[i];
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
    ResumeAfter(e);
    throw;
  }
  try {
    CallDriver(*database_, TDatabase::kCloseCallLimit, [&] { cursor_->Close(); });
  } catch (...) {
    Abandon();
    throw;
  }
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
  CallDriver(*database_, rowCallLimit_, [&] { cursor_->LockRow(index_); });
  if (postedHere_) {
    // The row was posted: its posted values become the presented ones, so
    // that they stay as they are while this edit assigns.
    for (size_t j = 0; j < where_.size(); ++j)
      if (where_[j] & kInEdit) {
        row_[j].swap(editRow_[j]);
        where_[j] = kInRow;
      }
    postedHere_ = false;
  }
  // Nothing is copied: a field reads its presented value until assigned.
  for (uint8_t& assigned : assigned_)
    if (assigned != 0) assigned = 0;  // no memset call for a few fields
  state_ = TDataSetState::dsEdit;
}

void TTable::Post() {
  CheckActive();
  if (state_ != TDataSetState::dsEdit) return;
  if (!takesAssigned_) {
    // The cursor takes whole rows: the fields not assigned keep their presented values.
    for (size_t j = 0; j < row_.size(); ++j)
      if (!assigned_[j]) editRow_[j] = where_[j] == kUnread ? ReadField(j) : row_[j];
  }
  try {
    CallDriver(*database_, rowCallLimit_, [&] {
      if (takesAssigned_) cursor_->WriteAssigned(index_, editRow_, assigned_);
      else cursor_->WriteRow(index_, editRow_);
    });
  } catch (const EDBEngineError& e) {
    ResumeAfter(e);
    throw;
  }
  // The posted values are now the row's, where they are: in editRow_.
  postedHere_ = true;
  state_ = TDataSetState::dsBrowse;
}

void TTable::ResumeAfter(const EDBEngineError& error) {
  if (!Active()) return;  // the database went away with the connection
  const int row = error.Row() >= 0 && error.Row() < count_ ? error.Row() : index_;
  // A lock or write failure of the current row keeps its edit, so the next
  // Post tries again. A row found changed, or an earlier held row failing,
  // gives the edit up: what it was based on is no longer what is stored.
  if (row == index_ && error.Category() != ErrorCategory::RecordChanged) return;
  Cancel();
  index_ = row;
  LoadCurrentRow();
}

void TTable::Cancel() {
  if (state_ != TDataSetState::dsEdit) return;
  cursor_->UnlockRow(index_);
  for (size_t j = 0; j < assigned_.size(); ++j)
    if (assigned_[j]) where_[j] &= static_cast<uint8_t>(~kInEdit);
  state_ = TDataSetState::dsBrowse;
}

void TTable::Next() {
  CheckActive();
  Post();
  if (index_ + 1 < count_) {
    ++index_;
    LoadCurrentRow();
  }
}

void TTable::First() {
  CheckActive();
  Post();
  index_ = 0;
  LoadCurrentRow();
}

std::string TTable::Encoding() const {
  CheckActive();
  return cursor_->Encoding();
}

void TTable::AddField(TStringField* field) {
  CheckInactive("the fields");
  if (std::find(fields_.begin(), fields_.end(), field) == fields_.end()) fields_.push_back(field);
}

void TTable::RemoveField(TStringField* field) {
  try {
    Close();  // a field going away takes the open cursor with it
  } catch (...) {
    // The rows the engine still held could not be written: they are dropped,
    // as when the database closes, and the field goes all the same.
    Abandon();
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    throw;
  }
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

size_t TTable::FindField(const TStringField* field) const {
  const auto it = std::find(fields_.begin(), fields_.end(), field);
  if (it == fields_.end()) throw EDatabaseError("Field '" + field->FieldName() + "' is not a field of " + tableName_);
  field->indexInTable_ = static_cast<size_t>(it - fields_.begin());
  return field->indexInTable_;
}

const FieldInfo& TTable::StoredField(const TStringField* field) const {
  CheckActive();
  return fieldInfo_.at(FieldIndex(field));
}

void TTable::SetFieldData(const TStringField* field, FieldValue value) { AssignedSlot(field) = std::move(value); }

}  // namespace platform::data
