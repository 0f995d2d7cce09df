#include "platform/data/odbc/Cursor.h"

#include <algorithm>

#include "platform/data/Errors.h"
#include "platform/data/RowChecks.h"
#include "platform/data/odbc/Session.h"

namespace platform::data::odbc {

namespace {

Parameter ParameterFor(const ColumnInfo& column, FieldValue value) {
  Parameter p;
  p.value = std::move(value);
  p.sqlType = column.dataType;
  // Text is sized by the value itself; other types by the column.
  if (!column.IsCharacter()) {
    p.columnSize = column.columnSize;
    p.decimalDigits = column.decimalDigits;
  }
  return p;
}

}  // namespace

Cursor::Cursor(Session& session, const CursorRequest& request)
    : session_(session), table_(DescribeTable(session, request.tableName)), fieldNames_(request.fieldNames) {
  tableSql_ = (table_.schema && !table_.schema->empty() ? session_.Quote(*table_.schema) + "." : "") +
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
  sql += " FROM " + tableSql_;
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
}

Cursor::~Cursor() {
  if (locked_ >= 0) session_.Rollback();
}

const Cursor::Row& Cursor::At(int index) const {
  CheckRowIndex(index, RecordCount());
  return rows_[static_cast<size_t>(index)];
}

Cursor::Row& Cursor::At(int index) {
  return const_cast<Row&>(static_cast<const Cursor*>(this)->At(index));
}

RowValues Cursor::ReadRow(int index) const { return At(index).values; }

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

std::string Cursor::KeyCondition(const Row& row, std::vector<Parameter>& parameters) const {
  if (keyColumns_.empty()) return OldValueCondition(row.values, parameters);
  std::string condition;
  for (size_t i = 0; i < keyColumns_.size(); ++i) {
    condition += (i == 0 ? "" : " AND ") + session_.Quote(keyColumns_[i].name) + " = ?";
    parameters.push_back(ParameterFor(keyColumns_[i], row.key[i]));
  }
  return condition;
}

std::string Cursor::OldValueCondition(const RowValues& values,
                                      std::vector<Parameter>& parameters) const {
  std::string condition;
  for (size_t i = 0; i < fields_.size(); ++i) {
    condition += (i == 0 ? "" : " AND ") + session_.Quote(fields_[i].name);
    if (!values[i]) {
      condition += " IS NULL";
    } else {
      condition += " = ?";
      parameters.push_back(ParameterFor(fields_[i], values[i]));
    }
  }
  return condition;
}

std::string Cursor::RowCondition(const Row& row, std::vector<Parameter>& parameters) const {
  if (keyColumns_.empty()) return OldValueCondition(row.values, parameters);
  std::string condition = KeyCondition(row, parameters);
  return condition + " AND " + OldValueCondition(row.values, parameters);
}

void Cursor::ThrowNotOneRow(long long count) const {
  if (count == 0) throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
  throw EDBEngineError(ErrorCategory::Unsupported,
                       "Cannot tell this row of " + table_.name +
                           " from another: the table has no primary key and " +
                           std::to_string(count) + " rows hold the same values");
}

Statement& Cursor::Prepared(const std::string& sql, const std::string& doing) {
  std::unique_ptr<Statement>& stmt = prepared_[sql];
  if (!stmt) {
    auto made = std::make_unique<Statement>(session_);
    if (session_.Dbms().UsesQueryTimeout())
      made->SetQueryTimeout(std::max(1, session_.LockTimeoutSeconds()));
    made->Prepare(sql, doing);
    stmt = std::move(made);
  }
  return *stmt;
}

void Cursor::LockRow(int index) {
  // -1 is "nothing locked": checked before it can pass for the held row.
  const Row& row = At(index);
  if (locked_ == index) return;
  if (locked_ >= 0) UnlockRow(locked_);
  const std::string doing = "Cannot lock a row of " + table_.name;
  try {
    const Dialect& dbms = session_.Dbms();
    if (dbms.LocksByWriting()) {
      std::vector<Parameter> parameters;
      const std::string condition = KeyCondition(row, parameters);
      const std::string first = session_.Quote(fields_.front().name);
      Statement& touch = Prepared(
          "UPDATE " + tableSql_ + " SET " + first + " = " + first + " WHERE " + condition, doing);
      touch.ExecutePrepared(parameters, doing);
      const SQLLEN touched = touch.RowCount(doing);
      if (touched != 1) ThrowNotOneRow(touched);
    }
    std::vector<Parameter> parameters;
    const std::string condition = KeyCondition(row, parameters);
    Statement& stmt = Prepared(dbms.LockingSelect(ColumnList(fields_), tableSql_, condition), doing);
    stmt.ExecutePrepared(parameters, doing);
    long long found = 0;
    bool same = true;
    RowValues stored(fields_.size());
    try {
      while (stmt.Fetch(doing)) {
        ++found;
        for (size_t i = 0; i < fields_.size(); ++i) {
          stored[i] = Stored(fields_[i], stmt.Text(static_cast<SQLUSMALLINT>(i + 1), doing));
          if (stored[i] != row.values[i]) same = false;
        }
      }
    } catch (...) {
      stmt.CloseCursor();
      throw;
    }
    // A cursor left open would keep the connection busy for the next statement.
    stmt.CloseCursor();
    if (found != 1) ThrowNotOneRow(found);
    if (!same) {
      At(index).values = std::move(stored);  // from now on presented as stored
      throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    }
  } catch (...) {
    session_.Rollback();
    throw;
  }
  locked_ = index;
}

void Cursor::CheckLength(const RowValues& values, const Row& row) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ColumnInfo& column = fields_[i];
    // Sizes count characters; the values written are ASCII, one byte each.
    if (values[i] != row.values[i] && values[i] && column.columnSize > 0 &&
        values[i]->size() > column.columnSize)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(fieldNames_[i], values[i]->size(), column.columnSize));
  }
}

void Cursor::WriteRow(int index, const RowValues& values) {
  Row& row = At(index);
  CheckValueCount(values.size(), fields_.size());
  try {
    CheckLength(values, row);
  } catch (...) {
    UnlockRow(index);
    throw;
  }
  LockRow(index);
  const std::string doing = "Cannot write a row of " + table_.name;
  try {
    std::vector<Parameter> parameters;
    std::string assignments;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (values[i] == row.values[i]) continue;
      assignments += (assignments.empty() ? "" : ", ") + session_.Quote(fields_[i].name) + " = ?";
      parameters.push_back(ParameterFor(fields_[i], values[i]));
    }
    if (!assignments.empty()) {
      const std::string condition = RowCondition(row, parameters);
      Statement& stmt =
          Prepared("UPDATE " + tableSql_ + " SET " + assignments + " WHERE " + condition, doing);
      stmt.ExecutePrepared(parameters, doing);
      const SQLLEN touched = stmt.RowCount(doing);
      if (touched != 1) ThrowNotOneRow(touched);
    }
    session_.Commit(doing.c_str());
  } catch (...) {
    session_.Rollback();
    locked_ = -1;
    throw;
  }
  locked_ = -1;
  row.values = values;
  for (size_t k = 0; k < keyField_.size(); ++k)
    if (keyField_[k] >= 0) row.key[k] = values[static_cast<size_t>(keyField_[k])].value_or("");
}

void Cursor::UnlockRow(int index) noexcept {
  if (locked_ != index || locked_ < 0) return;
  session_.Rollback();
  locked_ = -1;
}

}  // namespace platform::data::odbc
