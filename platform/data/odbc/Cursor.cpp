#include "platform/data/odbc/Cursor.h"

#include <algorithm>
#include <exception>

#include "platform/data/Errors.h"
#include "platform/data/RowChecks.h"
#include "platform/data/odbc/Session.h"

namespace platform::data::odbc {

Cursor::Cursor(Session& session, const CursorRequest& request)
    : session_(session), table_(DescribeTable(session, request.tableName)), fieldNames_(request.fieldNames) {
  const std::string tableSql = (table_.schema && !table_.schema->empty() ? session_.Quote(*table_.schema) + "." : "") +
              session_.Quote(table_.name);
  for (const std::string& name : request.fieldNames) {
    const ColumnInfo& column = table_.Column(name);
    if (!column.IsCharacter())
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(name, "String", column.typeName));
    fields_.push_back(column);
  }
  for (const std::string& name : table_.primaryKey) {
    const ColumnInfo& column = table_.Column(name);
    keyColumns_.push_back(column);
    const auto at = std::find_if(fields_.begin(), fields_.end(),
                                 [&](const ColumnInfo& f) { return f.name == column.name; });
    keyField_.push_back(at == fields_.end() ? -1 : static_cast<int>(at - fields_.begin()));
  }

  std::string sql = "SELECT " + ColumnList(fields_);
  if (!keyColumns_.empty()) sql += ", " + ColumnList(keyColumns_);
  sql += " FROM " + tableSql;
  if (request.filter.kind != FilterKind::None)
    sql += " WHERE " + session_.Quote(table_.Column(request.filter.fieldName).name) +
           (request.filter.kind == FilterKind::IsNull ? " IS NULL" : " IS NOT NULL");
  std::vector<std::string> order;
  if (!request.indexFieldName.empty()) order.push_back(table_.Column(request.indexFieldName).name);
  // Rows of equal index value come in key order, the same at every open.
  for (const ColumnInfo& k : keyColumns_)
    if (std::find(order.begin(), order.end(), k.name) == order.end()) order.push_back(k.name);
  for (size_t i = 0; i < order.size(); ++i)
    sql += (i == 0 ? " ORDER BY " : ", ") + session_.Quote(order[i]);

  const std::string doing = "Cannot open table " + request.tableName;
  session_.SetReadOnly(true);
  try {
    Statement stmt(session_);
    stmt.Execute(sql, {}, doing);
    while (stmt.Fetch(doing)) {
      Row row;
      SQLUSMALLINT column = 1;
      for (const ColumnInfo& f : fields_) row.values.push_back(Stored(f, stmt.Text(column++, doing)));
      for (const ColumnInfo& k : keyColumns_)
        row.key.push_back(Stored(k, stmt.Text(column++, doing)).value_or(""));
      rows_.push_back(std::move(row));
    }
    stmt.CloseCursor();
    session_.Commit(doing.c_str());
  } catch (...) {
    session_.Rollback();
    session_.SetReadOnly(false);
    throw;
  }
  session_.SetReadOnly(false);
  writer_ = std::make_unique<RowWriter>(session_, table_.name, tableSql, fields_, keyColumns_);
  chunkRows_ = std::min(kChunkRows, writer_->MaxChunkRows());
}

// Rows still held are dropped: the connection is going away.
Cursor::~Cursor() = default;

const Cursor::Row& Cursor::At(int index) const {
  CheckRowIndex(index, RecordCount());
  return rows_[static_cast<size_t>(index)];
}

RowValues Cursor::ReadRow(int index) const { return At(index).values; }

std::vector<FieldInfo> Cursor::Fields() const {
  std::vector<FieldInfo> info;
  for (const ColumnInfo& column : fields_)
    info.push_back({static_cast<int>(column.columnSize), {}});
  return info;
}

FieldValue Cursor::Stored(const ColumnInfo& column, FieldValue value) const {
  if (value && column.IsFixedWidth()) {
    const size_t end = value->find_last_not_of(' ');
    value->erase(end == std::string::npos ? 0 : end + 1);
  }
  return value;
}

std::string Cursor::ColumnList(const std::vector<ColumnInfo>& columns) const {
  std::string list;
  for (const ColumnInfo& c : columns) list += (list.empty() ? "" : ", ") + session_.Quote(c.name);
  return list;
}

void Cursor::LockRow(int index) {
  // The lock comes with the row's write.
  At(index);
}

void Cursor::UnlockRow(int) noexcept {}

void Cursor::CheckLength(const RowValues& values, const Row& row) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ColumnInfo& column = fields_[i];
    // Sizes count characters; the values written are ASCII, one byte each.
    if (values[i] != row.values[i] && values[i] && column.columnSize > 0 && values[i]->size() > column.columnSize)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(fieldNames_[i], values[i]->size(), column.columnSize));
  }
}

void Cursor::WriteRow(int index, const RowValues& values) {
  const Row& row = At(index);
  CheckValueCount(values.size(), fields_.size());
  // A row handed over again comes after the held ones only once they are written.
  if (!held_.empty() && held_.back().index >= index) WriteHeld(index);
  if (values == row.values) return;  // nothing to write: not locked either
  try {
    CheckLength(values, row);
  } catch (...) {
    WriteHeld(index);  // the rows before it are written first
    throw;
  }
  if (held_.empty()) heldSince_ = std::chrono::steady_clock::now();
  held_.push_back({index, row.values, row.key, values});
  if (held_.size() >= chunkRows_ || std::chrono::steady_clock::now() - heldSince_ >= kChunkAge)
    WriteHeld(index);
}

void Cursor::Flush() { WriteHeld(-1); }

void Cursor::WriteHeld(int current) {
  if (held_.empty()) return;
  std::vector<RowChange> chunk;
  chunk.swap(held_);
  std::exception_ptr failure;
  const size_t written = writer_->WriteChunk(chunk, failure);
  for (size_t i = 0; i < written; ++i) Written(chunk[i]);
  if (written == chunk.size()) return;
  if (!failure) {
    WriteOneByOne(chunk, written, current);
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    Failed(chunk[written], current);
  }
}

void Cursor::WriteOneByOne(const std::vector<RowChange>& chunk, size_t from, int current) {
  for (size_t i = from; i < chunk.size(); ++i) {
    try {
      writer_->WriteOne(chunk[i]);
    } catch (...) {
      Failed(chunk[i], current);
    }
    Written(chunk[i]);
  }
}

void Cursor::Written(const RowChange& change) {
  Row& row = rows_[static_cast<size_t>(change.index)];
  row.values = change.now;
  for (size_t k = 0; k < keyField_.size(); ++k)
    if (keyField_[k] >= 0) row.key[k] = change.now[static_cast<size_t>(keyField_[k])].value_or("");
}

// Called inside a catch block: rethrows the row's error, naming the row when
// it isn't the current call's. A row found changed is presented as stored from
// now on, so the next run carries on from it without overwriting the other
// user's values.
void Cursor::Failed(const RowChange& change, int current) {
  try {
    throw;
  } catch (EDBEngineError& e) {
    if (e.Category() == ErrorCategory::RecordChanged)
      if (std::optional<RowValues> stored = writer_->ReadStored(change))
        rows_[static_cast<size_t>(change.index)].values = std::move(*stored);
    if (change.index != current) e.AtRow(change.index);
    throw;
  }
}

}  // namespace platform::data::odbc
