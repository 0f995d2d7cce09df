/*
 * Reads a table's rows into a local store once, in a read-only snapshot, then serves values from
 * that store and writes changes back by row key. A write compares the new values with the stored
 * ones, checks them, and goes to the ChunkWriter either at once or by way of held_. The store
 * takes the new values after the server has accepted them, because the next write of the same row
 * uses them as the old values its UPDATE checks. When a row turns out to have been changed by
 * someone else, it is read again into the store and the error still reaches the caller.
 */
#include "platform/data/firebird/Cursor.h"

#include <utility>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/QuoteIdentifier.h"
#include "platform/data/RowChecks.h"
#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/Statement.h"
#include "platform/data/firebird/Transaction.h"

namespace platform::data::firebird {

namespace {

// A held row is written within this time at the latest, however slowly the
// caller hands rows over.
constexpr std::chrono::seconds kMaxHoldTime{1};

bool IsUtf8(const std::string& charset) {
  return EqualsIgnoreCase(charset, "UTF8") || EqualsIgnoreCase(charset, "UNICODE_FSS");
}

// The iconv name of a Firebird character set; "" when there is none to give.
std::string IconvName(const std::string& charset) {
  if (IsUtf8(charset)) return "UTF-8";
  // The digits after the prefix are the code page: WIN1252 gives CP1252 and DOS850 gives CP850.
  // Below, ISO8859_1 gives ISO-8859-1.
  if (charset.rfind("WIN", 0) == 0) return "CP" + charset.substr(3);
  if (charset.rfind("DOS", 0) == 0) return "CP" + charset.substr(3);
  if (charset.rfind("ISO8859_", 0) == 0) return "ISO-8859-" + charset.substr(8);
  if (charset == "KOI8R") return "KOI8-R";
  if (charset == "KOI8U") return "KOI8-U";
  return {};
}

std::string ComputedText(const std::string& field) {
  return "Field " + field + " is computed by the server and can't be written";
}

}  // namespace

std::unique_ptr<Cursor> Cursor::Open(isc_db_handle* db, const CursorOptions& options,
                                     const CursorRequest& request) {
  return std::unique_ptr<Cursor>(new Cursor(db, options, request));
}

Cursor::Cursor(isc_db_handle* db, const CursorOptions& options, const CursorRequest& request)
    : db_(db), options_(options), requestedNames_(request.fieldNames) {
  options_.batchWrites = request.batchWrites;
  // The catalog description and the rows are read in this one transaction, which ends once the
  // last row is in the store.
  Transaction tr = Transaction::ReadOnlySnapshot(db_);
  table_ = DescribeTable(db_, tr.Handle(), request.tableName);

  auto column = [&](const std::string& name) -> const ColumnInfo& { return table_.Column(name); };
  for (const std::string& name : request.fieldNames) {
    const ColumnInfo& c = column(name);
    if (!c.IsText())
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(name, "String", c.TypeName()));
    fields_.push_back(c);
  }

  // The row key's columns that are not presented are read first; without a
  // primary key, the row's RDB$DB_KEY.
  std::string locatorColumns;
  size_t locatorCount = 0;
  for (const std::string& keyColumn : table_.primaryKey) {
    KeyPart part;
    part.column = keyColumn;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == keyColumn) part.field = static_cast<int>(i);
    // A key column that is also presented is not selected twice: its value is taken from the
    // presented cell when the row is located.
    if (part.field < 0) {
      locatorColumns += QuoteIdentifier(keyColumn) + ", ";
      ++locatorCount;
    }
    key_.push_back(part);
  }
  // key_ stays empty for a table without a primary key. Locator, Refresh and the writer's target
  // all take that emptiness to mean RDB$DB_KEY.
  if (key_.empty()) {
    locatorColumns = "RDB$DB_KEY, ";
    locatorCount = 1;
  }

  std::string sql = "SELECT " + locatorColumns;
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
  // The SELECT lists the locator columns first, but the store puts them last, so that a field's
  // index is also its cell's index. With key (A, B) and presented fields B and C, the SELECT reads
  // A, B, C, locatorCount is 1, and the cells are B, C, A.
  const size_t presented = fields_.size();
  std::vector<size_t> cellBytes;
  for (size_t i = 0; i < presented; ++i)
    cellBytes.push_back(select.ColumnBytes(static_cast<int>(locatorCount + i)));
  for (size_t i = 0; i < locatorCount; ++i) cellBytes.push_back(select.ColumnBytes(static_cast<int>(i)));
  rows_ = std::make_unique<RowStore>(cellBytes);
  select.Execute(tr.Handle(), {});
  std::vector<SqlValue> columns;
  while (select.Fetch(columns)) {
    const size_t row = rows_->Append();
    for (size_t i = 0; i < presented; ++i) {
      const SqlValue& c = columns[locatorCount + i];
      // Append made the cells NULL, so a null needs no Set.
      if (c.null) continue;
      std::string_view text = c.data;
      if (c.type == SQL_TEXT) {  // CHAR: presented without its padding blanks
        // "AB  " has its last non-blank at 1 and keeps 2 bytes. A value of blanks alone finds none
        // and becomes an empty string, which stays distinct from NULL.
        const size_t end = text.find_last_not_of(' ');
        text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
      }
      rows_->Set(row, i, text);
    }
    // Stored byte for byte, without the trimming above: RDB$DB_KEY is binary, and a byte of it may
    // happen to equal a blank.
    for (size_t i = 0; i < locatorCount; ++i)
      if (!columns[i].null) rows_->Set(row, presented + i, columns[i].data);
    // The first row supplies the types and later rows find them set. The data is cleared because
    // these entries serve as templates that Locator fills per row. An empty table leaves the list
    // empty, but then has no row to locate.
    if (keyTypes_.empty())
      for (size_t i = 0; i < locatorCount; ++i) {
        keyTypes_.push_back(columns[i]);
        keyTypes_.back().data.clear();
      }
  }
  tr.Commit();

  // Under NONE the server passes bytes on unconverted, so they are in the column's own character
  // set; the first field's set stands for the whole cursor. If no iconv name is known, encoding_
  // keeps its default.
  const std::string& charset =
      EqualsIgnoreCase(options_.connectionCharset, "NONE") && !fields_.empty()
          ? fields_.front().characterSet
          : options_.connectionCharset;
  if (const std::string name = IconvName(charset); !name.empty()) encoding_ = name;

  WriteTarget target{table_.name, fields_, {}};
  // The names go in the order of key_, the same order in which Locator lists the values.
  for (const KeyPart& part : key_) target.keyColumns.push_back(part.column);
  writer_ = std::make_unique<ChunkWriter>(db_, std::move(target), options_.lockTimeoutSeconds);
}

// Rows still held are given up: the connection is going away, or the table is
// closed after its rows were written out.
Cursor::~Cursor() = default;

size_t Cursor::RowAt(int index) const {
  CheckRowIndex(index, RecordCount());
  return static_cast<size_t>(index);
}

ValueView Cursor::Value(int index, size_t field) const {
  const size_t row = RowAt(index);
  CheckFieldIndex(field, fields_.size());
  return rows_->Get(row, field);
}

RowValues Cursor::Values(size_t row) const {
  RowValues values(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i)
    if (const auto value = rows_->Get(row, i)) values[i].emplace(*value);
  return values;
}

// Touches the presented cells alone. Key values kept behind them stay as read, which holds because
// columns that are not presented are not written through this cursor.
void Cursor::SetValues(size_t row, const RowValues& values) {
  for (size_t i = 0; i < fields_.size(); ++i)
    rows_->Set(row, i, values[i] ? std::optional<std::string_view>(*values[i]) : std::nullopt);
}

// Builds the key values in key order from two places: presented cells and the cells behind them.
// raw moves on just for parts that are not presented. With key (A, B, C) and B presented, A is raw
// 0, B comes from its field and C is raw 1. The values are those in the store, so a row whose key
// is being changed must be located before SetValues.
std::vector<SqlValue> Cursor::Locator(size_t row) const {
  std::vector<SqlValue> locator;
  size_t raw = 0;
  auto rawValue = [&] {
    SqlValue v = keyTypes_[raw];
    if (const auto data = rows_->Get(row, fields_.size() + raw)) {
      v.null = false;
      v.data.assign(*data);
    }
    ++raw;
    return v;
  };
  for (const KeyPart& part : key_) {
    if (part.field < 0) {
      locator.push_back(rawValue());
      continue;
    }
    const auto value = rows_->Get(row, static_cast<size_t>(part.field));
    locator.push_back(TextValue(value ? FieldValue(std::string(*value)) : std::nullopt));
  }
  if (key_.empty()) locator.push_back(rawValue());
  return locator;
}

std::vector<FieldInfo> Cursor::Fields() const {
  std::vector<FieldInfo> info;
  for (size_t i = 0; i < fields_.size(); ++i)
    info.push_back({fields_[i].characterLength,
                    fields_[i].computed ? ComputedText(requestedNames_[i]) : std::string()});
  return info;
}

size_t Cursor::CharacterCount(const std::string& text, const ColumnInfo& column) const {
  const bool utf8 =
      IsUtf8(options_.connectionCharset) ||
      (EqualsIgnoreCase(options_.connectionCharset, "NONE") && IsUtf8(column.characterSet));
  if (!utf8) return text.size();
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "é" is C3 A9: C3 counts, A9
  // does not, giving 1 character.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Cursor::CheckWritable(const RowValues& values, const std::vector<bool>& changed) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!changed[i]) continue;
    if (fields_[i].computed)
      throw EDBEngineError(ErrorCategory::Unsupported, ComputedText(requestedNames_[i]));
    // NULL has no length to check. A field length of 0 below likewise turns the check off.
    if (!values[i]) continue;
    const size_t length = CharacterCount(*values[i], fields_[i]);
    const size_t size = static_cast<size_t>(fields_[i].characterLength);
    if (size > 0 && length > size)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(requestedNames_[i], length, size));
  }
}

void Cursor::WriteRow(int index, const ChangedFields& changes) {
  const size_t row = RowAt(index);
  CheckValueCount(changes.FieldCount(), fields_.size());
  // Rows go out in cursor order: a row handed over again comes after the held ones.
  if (!held_.empty() && index <= held_.back().index) WriteHeld(index);
  // Must come after the flush above, which may just have stored new values for this same row; the
  // comparison and the UPDATE's old values have to start from those.
  RowValues presented = Values(row);
  RowValues values = presented;
  std::vector<bool> changed(fields_.size(), false);
  bool any = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (changes.Assigned(i)) values[i] = changes.Value(i);
    // Assigning the value already there is no change, while going from NULL to an empty string is
    // one.
    changed[i] = values[i] != presented[i];
    any = any || changed[i];
  }
  if (!options_.batchWrites) {
    WriteNow(index, row, std::move(presented), values, std::move(changed));
    return;
  }
  if (!any) return;  // nothing to write: not locked, not written

  // The rows before a refused row are written.
  try {
    if (rows_->Gone(row)) throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    CheckWritable(values, changed);
  } catch (const EDBEngineError&) {
    // If an earlier held row fails here, that row's error goes out in place of this one, as it
    // comes first in cursor order.
    WriteHeld(index);
    throw;
  }
  // The age is that of the oldest held row, so the clock starts when the list goes from empty to
  // one.
  if (held_.empty()) heldSince_ = std::chrono::steady_clock::now();
  held_.push_back(
      HeldRow{index, Locator(row), std::move(presented), values, std::move(changed)});
  if (held_.size() >= writer_->Limits().chunkRows ||
      std::chrono::steady_clock::now() - heldSince_ >= kMaxHoldTime)
    WriteHeld(index);
}

void Cursor::WriteNow(int index, size_t row, RowValues presented, const RowValues& values,
                      std::vector<bool> changed) {
  if (rows_->Gone(row)) {
    // Found deleted, and reported so: there is no row left to write back.
    if (values == presented) return;
    throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
  }
  // Checked before the flags are widened below, so a computed field or an overlong stored value
  // that the caller left alone does not get the row refused.
  CheckWritable(values, changed);
  // Written back whole: every field that is not the row's key nor computed
  // by the server, changed or not, so the row's lock and write come whatever
  // its values.
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!fields_[i].computed && !IsKeyField(i)) changed[i] = true;
  const HeldRow held{index, Locator(row), std::move(presented), values, std::move(changed)};
  try {
    writer_->WriteOne(held);
  } catch (const EDBEngineError& e) {
    if (e.Category() == ErrorCategory::RecordChanged) Refresh(row);
    throw;
  }
  // Reached once WriteOne has succeeded; after a failure the row keeps its old values, or those
  // Refresh read.
  SetValues(row, values);
}

bool Cursor::IsKeyField(size_t field) const {
  for (const KeyPart& part : key_)
    if (part.field == static_cast<int>(field)) return true;
  return false;
}

// No row has index -1, so an error from here keeps the number of the row it names.
void Cursor::Flush() { WriteHeld(-1); }

void Cursor::Close() { writer_->EndAlone(); }

void Cursor::WriteHeld(int current) {
  if (held_.empty()) return;
  std::vector<HeldRow> rows;
  // The list is emptied before the write, so after a failure the refused row and those behind it
  // are not sent again by the next call.
  rows.swap(held_);
  auto written = [&](const HeldRow& h) { SetValues(static_cast<size_t>(h.index), h.values); };
  try {
    writer_->Write(rows);
  } catch (const EDBEngineError& e) {
    EDBEngineError failed(e);
    for (const HeldRow& h : rows) {
      // The writer committed the rows ahead of the failing one. With 4, 7 and 9 held and 7
      // failing, 4 takes its new values while 7 and 9 do not.
      if (h.index == e.Row()) break;
      written(h);
    }
    if (e.Category() == ErrorCategory::RecordChanged && e.Row() >= 0)
      Refresh(static_cast<size_t>(e.Row()));
    if (e.Row() == current) failed.AtRow(-1);
    throw failed;
  }
  for (const HeldRow& h : rows) written(h);
}

void Cursor::Refresh(size_t row) {
  std::string sql = "SELECT ";
  for (const ColumnInfo& c : fields_) sql += QuoteIdentifier(c.name) + ", ";
  // RDB$DB_KEY closes the list so that the fields can each carry a trailing comma; its value is
  // not used.
  sql += "RDB$DB_KEY FROM " + QuoteIdentifier(table_.name) + " WHERE ";
  if (key_.empty()) {
    sql += "RDB$DB_KEY = ?";
  } else {
    for (size_t k = 0; k < key_.size(); ++k)
      sql += (k ? " AND " : "") + QuoteIdentifier(key_[k].column) + " = ?";
  }
  try {
    // A new transaction gives a new snapshot, which sees what other users have committed since the
    // rows were first read.
    Transaction tr = Transaction::ReadOnlySnapshot(db_);
    Statement select(db_, tr.Handle(), sql, "Cannot read the record");
    std::vector<SqlValue> stored;
    if (select.ExecuteSingleton(tr.Handle(), Locator(row), stored)) {
      RowValues values(fields_.size());
      for (size_t i = 0; i < fields_.size(); ++i) values[i] = PresentedText(stored[i]);
      SetValues(row, values);
    } else {
      // Nothing is stored under that key now. The mark makes later changes to the row fail with
      // RecordChanged, and its fields read as NULL.
      rows_->SetGone(row);
      SetValues(row, RowValues(fields_.size()));
    }
    tr.Commit();
  } catch (const EDBEngineError&) {
    // The row stays presented as it was: the error that brought us here is the one to tell.
  }
}

}  // namespace platform::data::firebird
