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

  // The row key's columns that are not presented are read first; without a
  // primary key, the row's RDB$DB_KEY.
  std::string locatorColumns;
  size_t locatorCount = 0;
  for (const std::string& keyColumn : table_.primaryKey) {
    KeyPart part;
    part.column = keyColumn;
    for (size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].name == keyColumn) part.field = static_cast<int>(i);
    if (part.field < 0) {
      locatorColumns += QuoteIdentifier(keyColumn) + ", ";
      ++locatorCount;
    }
    key_.push_back(part);
  }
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
  select.Execute(tr.Handle(), {});
  std::vector<SqlValue> columns;
  while (select.Fetch(columns)) {
    Row row;
    for (size_t i = locatorCount; i < columns.size(); ++i)
      row.values.push_back(PresentedText(columns[i]));
    size_t raw = 0;
    for (const KeyPart& part : key_)
      row.locator.push_back(part.field >= 0
                                ? TextValue(row.values[static_cast<size_t>(part.field)])
                                : columns[raw++]);
    if (key_.empty()) row.locator.push_back(columns[0]);
    rows_.push_back(std::move(row));
  }
  tr.Commit();

  const std::string& charset =
      EqualsIgnoreCase(options_.connectionCharset, "NONE") && !fields_.empty()
          ? fields_.front().characterSet
          : options_.connectionCharset;
  if (const std::string name = IconvName(charset); !name.empty()) encoding_ = name;

  WriteTarget target{table_.name, fields_, {}};
  for (const KeyPart& part : key_) target.keyColumns.push_back(part.column);
  writer_ = std::make_unique<ChunkWriter>(db_, std::move(target), options_.lockTimeoutSeconds);
}

// Rows still held are given up: the connection is going away, or the table is
// closed after its rows were written out.
Cursor::~Cursor() = default;

const Cursor::Row& Cursor::RowAt(int index) const {
  CheckRowIndex(index, static_cast<int>(rows_.size()));
  return rows_[static_cast<size_t>(index)];
}

std::vector<FieldInfo> Cursor::Fields() const {
  std::vector<FieldInfo> info;
  for (size_t i = 0; i < fields_.size(); ++i)
    info.push_back({fields_[i].characterLength,
                    fields_[i].computed ? ComputedText(requestedNames_[i]) : std::string()});
  return info;
}

size_t Cursor::CharacterCount(const std::string& text, const Column& column) const {
  const bool utf8 =
      IsUtf8(options_.connectionCharset) ||
      (EqualsIgnoreCase(options_.connectionCharset, "NONE") && IsUtf8(column.characterSet));
  if (!utf8) return text.size();
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

void Cursor::CheckWritable(const RowValues& values, const std::vector<bool>& changed) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!changed[i]) continue;
    if (fields_[i].computed)
      throw EDBEngineError(ErrorCategory::Unsupported, ComputedText(requestedNames_[i]));
    if (!values[i]) continue;
    const size_t length = CharacterCount(*values[i], fields_[i]);
    const size_t size = static_cast<size_t>(fields_[i].characterLength);
    if (size > 0 && length > size)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(requestedNames_[i], length, size));
  }
}

void Cursor::WriteRow(int index, const RowValues& values) {
  const Row& row = RowAt(index);
  CheckValueCount(values.size(), fields_.size());
  // Rows go out in cursor order: a row handed over again comes after the held ones.
  if (!held_.empty() && index <= held_.back().index) WriteHeld(index);
  std::vector<bool> changed(fields_.size(), false);
  bool any = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    changed[i] = values[i] != row.values[i];
    any = any || changed[i];
  }
  if (!any) return;  // nothing to write: not locked, not written

  // The rows before a refused row are written.
  try {
    if (row.gone) throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    CheckWritable(values, changed);
  } catch (const EDBEngineError&) {
    WriteHeld(index);
    throw;
  }
  if (held_.empty()) heldSince_ = std::chrono::steady_clock::now();
  held_.push_back(HeldRow{index, row.locator, row.values, values, std::move(changed)});
  if (held_.size() >= writer_->Limits().chunkRows ||
      std::chrono::steady_clock::now() - heldSince_ >= kMaxHoldTime)
    WriteHeld(index);
}

void Cursor::Flush() { WriteHeld(-1); }

void Cursor::WriteHeld(int current) {
  if (held_.empty()) return;
  std::vector<HeldRow> rows;
  rows.swap(held_);
  auto written = [&](const HeldRow& h) {
    Row& row = rows_[static_cast<size_t>(h.index)];
    row.values = h.values;
    for (size_t k = 0; k < key_.size(); ++k)
      if (key_[k].field >= 0)
        row.locator[k] = TextValue(row.values[static_cast<size_t>(key_[k].field)]);
  };
  try {
    writer_->Write(rows);
  } catch (const EDBEngineError& e) {
    EDBEngineError failed(e);
    for (const HeldRow& h : rows) {
      if (h.index == e.Row()) break;
      written(h);
    }
    if (e.Category() == ErrorCategory::RecordChanged && e.Row() >= 0)
      Refresh(rows_[static_cast<size_t>(e.Row())]);
    if (e.Row() == current) failed.AtRow(-1);
    throw failed;
  }
  for (const HeldRow& h : rows) written(h);
}

void Cursor::Refresh(Row& row) {
  std::string sql = "SELECT ";
  for (const Column& c : fields_) sql += QuoteIdentifier(c.name) + ", ";
  sql += "RDB$DB_KEY FROM " + QuoteIdentifier(table_.name) + " WHERE ";
  if (key_.empty()) {
    sql += "RDB$DB_KEY = ?";
  } else {
    for (size_t k = 0; k < key_.size(); ++k)
      sql += (k ? " AND " : "") + QuoteIdentifier(key_[k].column) + " = ?";
  }
  try {
    Transaction tr = Transaction::ReadOnlySnapshot(db_);
    Statement select(db_, tr.Handle(), sql, "Cannot read the record");
    std::vector<SqlValue> stored;
    if (select.ExecuteSingleton(tr.Handle(), row.locator, stored)) {
      for (size_t i = 0; i < fields_.size(); ++i) row.values[i] = PresentedText(stored[i]);
    } else {
      row.gone = true;
      row.values.assign(fields_.size(), std::nullopt);
    }
    tr.Commit();
  } catch (const EDBEngineError&) {
    // The row stays presented as it was: the error that brought us here is the one to tell.
  }
}

}  // namespace platform::data::firebird
