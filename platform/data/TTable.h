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

namespace platform::data {

class TDatabase;
class TSession;
class EDBEngineError;
class TStringField;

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
  // The current row's value of `field`, as assigned in the
  // edit, as posted on this row while the engine holds it, or as presented
  // (a view valid until Post, Cancel, a move or Close); none on an empty table.
  ValueView FieldText(const TStringField* field) const;
  // Assigns the field of the row being edited: a copy of `text`, or no value.
  void SetFieldText(const TStringField* field, std::string_view text);
  void ClearField(const TStringField* field);
  // What the field's stored column allows.
  const FieldInfo& StoredField(const TStringField* field) const;

 private:
  void CheckActive() const;
  void CheckEditing() const;
  void CheckInactive(const char* what) const;
  size_t FieldIndex(const TStringField* field) const;
  void DropField(TStringField* field);
  // Makes row `index` the current one.
  void MoveTo(int index);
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
  std::chrono::seconds rowCallLimit_{0};  // the database's RowCallLimit, fixed at Open
  // The values assigned in the edit; a field not assigned reads its presented
  // value, which stays as it is until Post or a move. Batched, the engine
  // may hold a posted row, which the cursor then does not present yet: its
  // values are shown from here until the table moves (postedHere_), and from
  // posted_ during another edit of the row.
  ChangedFields edit_;
  ChangedFields posted_;
  bool postedHere_ = false;
};

}  // namespace platform::data
