#include "platform/data/firebird/Cursor.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/QuoteIdentifier.h"
#include "platform/data/RowChecks.h"
#include "platform/data/firebird/Catalog.h"
#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/Statement.h"
#include "platform/data/firebird/Transaction.h"

namespace platform::data::firebird {

namespace {

bool IsUtf8(const std::string& charset) {
  return EqualsIgnoreCase(charset, "UTF8") || EqualsIgnoreCase(charset, "UNICODE_FSS");
}

// The iconv name of a Firebird character set; "" when there is none to give.
std::string IconvName(const std::string& charset) {
  if (IsUtf8(charset)) return "UTF-8";
  if (charset.rfind("WIN", 0) == 0) return "CP" + charset.substr(3);
  if (charset.rfind("DOS", 0) == 0) return "CP" + charset.substr(3);
  if (charset.rfind("ISO8859_", 0) == 0) return "ISO-8859-" + charset.substr(8);
  if (charset == "KOI8R") return "KOI8-R";
  if (charset == "KOI8U") return "KOI8-U";
  return {};
}

struct Row {
  RowValues values;              // as presented
  std::vector<SqlValue> rawKey;  // key columns that are not presented, as stored
};

// One part of the primary key: a presented column, or one read only as the key.
struct KeyPart {
  std::string column;
  int field = -1;  // index into the presented values
  size_t raw = 0;  // index into Row::rawKey when field < 0
};

struct Edit {
  int index;
  Transaction transaction;
  SqlValue dbKey;  // RDB$DB_KEY: valid within that transaction
};

class FirebirdCursor : public DriverCursor {
 public:
  FirebirdCursor(isc_db_handle* db, const CursorOptions& options, const CursorRequest& request);
  ~FirebirdCursor() override { UnlockRow(0); }

  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  RowValues ReadRow(int index) const override { return RowAt(index).values; }
  void LockRow(int index) override;
  void WriteRow(int index, const RowValues& values) override;
  void UnlockRow(int) noexcept override;
  std::string Encoding() const override { return encoding_; }

 private:
  const Row& RowAt(int index) const;
  Row& RowAt(int index) { return const_cast<Row&>(std::as_const(*this).RowAt(index)); }
  Statement& Prepared(const std::string& sql, isc_tr_handle* tr, const char* words);
  // "a" = ? AND "b" IS NULL ...: the presented values of the row, with their parameters.
  std::string OldValueCondition(const Row& row, std::vector<SqlValue>& params) const;
  size_t CharacterCount(const std::string& text, const Column& column) const;
  // A value longer than its column is refused before anything is written.
  void CheckLengths(const RowValues& values, const std::vector<size_t>& changed) const;

  isc_db_handle* db_;
  CursorOptions options_;
  TableInfo table_;
  std::vector<Column> fields_;  // the presented columns, in the request's order
  std::vector<std::string> requestedNames_;
  std::vector<KeyPart> key_;
  std::vector<Row> rows_;
  std::optional<Edit> edit_;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
  std::string encoding_ = "CP1252";
};

FirebirdCursor::FirebirdCursor(isc_db_handle* db, const CursorOptions& options,
                               const CursorRequest& request)
    : db_(db), options_(options), requestedNames_(request.fieldNames) {
  Transaction tr = Transaction::ReadOnlySnapshot(db_);
  table_ = LookUpTable(db_, tr.Handle(), request.tableName);

  auto column = [&](const std::string& name) -> const Column& {
    const Column* c = table_.Find(name);
    if (c == nullptr) throw EDBEngineError(ErrorCategory::NotFound, FieldNotFoundText(name));
    return *c;
  };
  for (const std::string& name : request.fieldNames) {
    const Column& c = column(name);
    if (!c.IsText())
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(name, "String", c.TypeName()));
    fields_.push_back(c);
  }

  std::string rawColumns;
  size_t rawCount = 0;
  for (const std::string& keyColumn : table_.primaryKey) {
    KeyPart part;
    part.column = keyColumn;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == keyColumn) part.field = static_cast<int>(i);
    if (part.field < 0) {
      part.raw = rawCount++;
      rawColumns += QuoteIdentifier(keyColumn) + ", ";
    }
    key_.push_back(part);
  }

  std::string sql = "SELECT " + rawColumns;
  for (size_t i = 0; i < fields_.size(); ++i)
    sql += (i ? ", " : "") + QuoteIdentifier(fields_[i].name);
  sql += " FROM " + QuoteIdentifier(table_.name);
  if (request.filter.kind != FilterKind::None) {
    sql += " WHERE " + QuoteIdentifier(column(request.filter.fieldName).name);
    sql += request.filter.kind == FilterKind::IsNull ? " IS NULL" : " IS NOT NULL";
  }
  if (!request.indexFieldName.empty())
    sql += " ORDER BY " + QuoteIdentifier(column(request.indexFieldName).name);

  Statement select(db_, tr.Handle(), sql, "Cannot open table " + request.tableName);
  select.Execute(tr.Handle(), {});
  std::vector<SqlValue> columns;
  while (select.Fetch(columns)) {
    Row row;
    row.rawKey.assign(columns.begin(), columns.begin() + static_cast<long>(rawCount));
    for (size_t i = rawCount; i < columns.size(); ++i)
      row.values.push_back(PresentedText(columns[i]));
    rows_.push_back(std::move(row));
  }
  tr.Commit();

  const std::string& charset =
      EqualsIgnoreCase(options_.connectionCharset, "NONE") && !fields_.empty()
          ? fields_.front().characterSet
          : options_.connectionCharset;
  if (const std::string name = IconvName(charset); !name.empty()) encoding_ = name;
}

const Row& FirebirdCursor::RowAt(int index) const {
  CheckRowIndex(index, static_cast<int>(rows_.size()));
  return rows_[static_cast<size_t>(index)];
}

Statement& FirebirdCursor::Prepared(const std::string& sql, isc_tr_handle* tr, const char* words) {
  std::unique_ptr<Statement>& s = statements_[sql];
  if (!s) s = std::make_unique<Statement>(db_, tr, sql, words);
  return *s;
}

std::string FirebirdCursor::OldValueCondition(const Row& row, std::vector<SqlValue>& params) const {
  std::string sql;
  for (size_t i = 0; i < fields_.size(); ++i) {
    sql += (i ? " AND " : "") + QuoteIdentifier(fields_[i].name);
    if (row.values[i]) {
      sql += " = ?";
      params.push_back(TextValue(row.values[i]));
    } else {
      sql += " IS NULL";
    }
  }
  return sql;
}

void FirebirdCursor::LockRow(int index) {
  const Row& row = RowAt(index);
  if (edit_ && edit_->index == index) return;
  UnlockRow(0);

  std::vector<SqlValue> params;
  std::string sql = "SELECT ";
  for (size_t i = 0; i < fields_.size(); ++i) sql += QuoteIdentifier(fields_[i].name) + ", ";
  sql += "RDB$DB_KEY FROM " + QuoteIdentifier(table_.name) + " WHERE ";
  if (!key_.empty()) {
    for (size_t i = 0; i < key_.size(); ++i) {
      sql += (i ? " AND " : "") + QuoteIdentifier(key_[i].column) + " = ?";
      params.push_back(key_[i].field >= 0
                           ? TextValue(row.values[static_cast<size_t>(key_[i].field)])
                           : row.rawKey[key_[i].raw]);
    }
  } else {
    // Rows alike in every presented column are interchangeable: take any one.
    sql += OldValueCondition(row, params) + " ROWS 1";
  }
  sql += " WITH LOCK";

  Transaction tr = Transaction::ReadCommittedWrite(db_, options_.lockTimeoutSeconds);
  Statement& select = Prepared(sql, tr.Handle(), "Cannot lock the record");
  std::vector<SqlValue> stored;
  if (!select.ExecuteSingleton(tr.Handle(), params, stored))
    throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (PresentedText(stored[i]) != row.values[i]) {
      // From now on the cursor presents what is stored.
      Row& changed = rows_[static_cast<size_t>(index)];
      for (size_t j = 0; j < fields_.size(); ++j) changed.values[j] = PresentedText(stored[j]);
      throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    }
  edit_.emplace(Edit{index, std::move(tr), stored.back()});
}

size_t FirebirdCursor::CharacterCount(const std::string& text, const Column& column) const {
  const bool utf8 =
      IsUtf8(options_.connectionCharset) ||
      (EqualsIgnoreCase(options_.connectionCharset, "NONE") && IsUtf8(column.characterSet));
  if (!utf8) return text.size();
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void FirebirdCursor::CheckLengths(const RowValues& values,
                                  const std::vector<size_t>& changed) const {
  for (size_t i : changed) {
    if (!values[i]) continue;
    const size_t length = CharacterCount(*values[i], fields_[i]);
    const size_t size = static_cast<size_t>(fields_[i].characterLength);
    if (size > 0 && length > size)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(requestedNames_[i], length, size));
  }
}

void FirebirdCursor::WriteRow(int index, const RowValues& values) {
  Row& row = RowAt(index);
  CheckValueCount(values.size(), fields_.size());
  try {
    std::vector<size_t> changed;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (values[i] != row.values[i]) changed.push_back(i);
    CheckLengths(values, changed);
    LockRow(index);

    if (!changed.empty()) {
      std::vector<SqlValue> params;
      std::string sql = "UPDATE " + QuoteIdentifier(table_.name) + " SET ";
      for (size_t n = 0; n < changed.size(); ++n) {
        sql += (n ? ", " : "") + QuoteIdentifier(fields_[changed[n]].name) + " = ?";
        params.push_back(TextValue(values[changed[n]]));
      }
      sql += " WHERE RDB$DB_KEY = ? AND ";
      params.push_back(edit_->dbKey);
      sql += OldValueCondition(row, params);
      // RETURNING tells in the same round trip whether the row was written.
      sql += " RETURNING RDB$DB_KEY";

      Statement& update = Prepared(sql, edit_->transaction.Handle(), "Cannot write the record");
      std::vector<SqlValue> written;
      if (!update.ExecuteSingleton(edit_->transaction.Handle(), params, written))
        throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    }
    edit_->transaction.Commit();
    edit_.reset();
    row.values = values;
  } catch (...) {
    UnlockRow(index);
    throw;
  }
}

void FirebirdCursor::UnlockRow(int) noexcept {
  if (!edit_) return;
  edit_->transaction.Rollback();
  edit_.reset();
}

}  // namespace

std::unique_ptr<DriverCursor> OpenTableCursor(isc_db_handle* db, const CursorOptions& options,
                                              const CursorRequest& request) {
  return std::make_unique<FirebirdCursor>(db, options, request);
}

}  // namespace platform::data::firebird
