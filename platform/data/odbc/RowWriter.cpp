#include "platform/data/odbc/RowWriter.h"

#include <algorithm>

#include "platform/data/Errors.h"
#include "platform/data/odbc/Connection.h"

namespace platform::data::odbc {

namespace {

// SQL Server takes at most 1,000 rows in a VALUES list and 2,100 parameters
// in a statement.
constexpr size_t kSqlServerMaxRows = 1000;
constexpr size_t kSqlServerMaxParameters = 2000;
// Elsewhere a chunk's rows go as arrays (PostgreSQL) or one statement each.
constexpr size_t kNoLimit = 1 << 20;
// How long a chunk waits for a row another connection holds, in milliseconds.
constexpr int kChunkLockWaitMs = 10;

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

// Per field: whether the row writes it.
std::vector<bool> WrittenFields(const RowChange& change) {
  std::vector<bool> written(change.now.size());
  for (size_t i = 0; i < written.size(); ++i) written[i] = change.now[i] != change.old[i];
  return written;
}

// A value as an element of a PostgreSQL array literal.
std::string ArrayElement(const FieldValue& value) {
  if (!value) return "NULL";
  std::string element = "\"";
  for (const char c : *value) {
    if (c == '"' || c == '\\') element += '\\';
    element += c;
  }
  return element + '"';
}

}  // namespace

RowWriter::RowWriter(Connection& connection, std::string tableName, std::string tableSql,
                     std::vector<ColumnInfo> fields, std::vector<ColumnInfo> keyColumns)
    : connection_(connection),
      tableName_(std::move(tableName)),
      tableSql_(std::move(tableSql)),
      fields_(std::move(fields)),
      keyColumns_(std::move(keyColumns)) {
  const size_t perRow = keyColumns_.size() + 2 * fields_.size();
  switch (connection_.Dbms().Kind()) {
    case DbmsKind::SqlServer:
      maxChunkRows_ = std::min(kSqlServerMaxRows, kSqlServerMaxParameters / perRow);
      break;
    case DbmsKind::PostgreSQL:
    case DbmsKind::SQLite:
    case DbmsKind::Other:
      maxChunkRows_ = kNoLimit;
      break;
  }
  maxChunkRows_ = std::max<size_t>(maxChunkRows_, 1);
}

bool RowWriter::JoinsChunks() const {
  const DbmsKind kind = connection_.Dbms().Kind();
  // Without a key the join would scan the table for every chunk.
  return !keyColumns_.empty() && !joinRefused_ &&
         (kind == DbmsKind::PostgreSQL || kind == DbmsKind::SqlServer);
}

size_t RowWriter::WriteChunk(const std::vector<RowChange>& chunk, std::exception_ptr& failure) {
  failure = nullptr;
  if (!JoinsChunks()) return WriteOneByOne(chunk, failure);
  try {
    if (!WriteJoined(chunk)) {
      connection_.Rollback();
      return 0;
    }
    connection_.Commit(("Cannot write rows of " + tableName_).c_str());
    return chunk.size();
  } catch (const EDBEngineError& e) {
    connection_.Rollback();
    // A DBMS that refuses the statement itself (SQL Server refuses OUTPUT on
    // a table with triggers) gets one UPDATE per row from now on.
    if (e.Category() == ErrorCategory::General) joinRefused_ = true;
    return 0;
  } catch (...) {
    connection_.Rollback();
    return 0;
  }
}

size_t RowWriter::WriteOneByOne(const std::vector<RowChange>& chunk, std::exception_ptr& failure) {
  const std::string doing = "Cannot write rows of " + tableName_;
  size_t done = 0;
  try {
    for (; done < chunk.size(); ++done) Update(chunk[done]);
  } catch (const EDBEngineError& e) {
    failure = std::current_exception();
    // A row found changed was not touched: the rows before it stand.
    const bool untouched = e.Category() == ErrorCategory::RecordChanged;
    if (!untouched) connection_.Rollback();
    try {
      if (!untouched)
        for (size_t i = 0; i < done; ++i) Update(chunk[i]);
      connection_.Commit(doing.c_str());
      return done;
    } catch (...) {
      connection_.Rollback();
      if (done > 0) failure = nullptr;  // the earlier rows must be tried one by one
      return 0;
    }
  } catch (...) {
    connection_.Rollback();
    failure = std::current_exception();
    return 0;
  }
  try {
    connection_.Commit(doing.c_str());
  } catch (...) {
    return 0;  // rolled back: one by one tells which row fails
  }
  return done;
}

std::string RowWriter::OldValueCondition(const std::string& column, const std::string& value) const {
  return "(" + column + " = " + value + " OR (" + column + " IS NULL AND " + value + " IS NULL))";
}

std::string RowWriter::JoinedUpdate(const std::vector<bool>& written, size_t rows) const {
  const bool postgres = connection_.Dbms().Kind() == DbmsKind::PostgreSQL;
  std::vector<const ColumnInfo*> columns;  // of the values, after the row's ordinal
  std::string names = "o";
  for (size_t k = 0; k < keyColumns_.size(); ++k) {
    names += ", k" + std::to_string(k);
    columns.push_back(&keyColumns_[k]);
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    names += ", old" + std::to_string(i);
    columns.push_back(&fields_[i]);
  }
  for (size_t i = 0; i < fields_.size(); ++i)
    if (written[i]) {
      names += ", new" + std::to_string(i);
      columns.push_back(&fields_[i]);
    }

  std::string join, check, set;
  for (size_t k = 0; k < keyColumns_.size(); ++k)
    join += (k == 0 ? "" : " AND ") + ("ajc_t." + connection_.Quote(keyColumns_[k].name)) +
            " = ajc_v.k" + std::to_string(k);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string n = std::to_string(i);
    check += (i == 0 ? "" : " AND ") +
             OldValueCondition("ajc_t." + connection_.Quote(fields_[i].name), "ajc_v.old" + n);
    if (written[i]) set += (set.empty() ? "" : ", ") + connection_.Quote(fields_[i].name) + " = ajc_v.new" + n;
  }

  if (postgres) {
    // The chunk's columns go as one array each, unnested into rows: one
    // statement, prepared once, whatever the chunk's size.
    std::string arrays = "CAST(? AS int4[])";
    for (const ColumnInfo* c : columns) arrays += ", CAST(? AS " + c->typeName + "[])";
    // Each row is locked as it is updated; a row another connection holds
    // ends the statement at once (see WriteJoined): the chunk comes up short.
    return "WITH ajc_v (" + names + ") AS (SELECT * FROM unnest(" + arrays + ")) UPDATE " +
           tableSql_ + " AS ajc_t SET " + set + " FROM ajc_v WHERE " + join + " AND " + check +
           " RETURNING ajc_v.o";
  }
  std::string values;
  for (size_t r = 0; r < rows; ++r) {
    values += (r == 0 ? "(" : ", (") + std::to_string(r);
    for (size_t c = 0; c < columns.size(); ++c) values += ", ?";
    values += ")";
  }
  // SQL Server, after Microsoft's UPDATE, OUTPUT and table value constructor
  // documentation; READPAST skips the rows other sessions hold. Not run here.
  return "UPDATE ajc_t SET " + set + " OUTPUT ajc_v.o FROM " + tableSql_ +
         " AS ajc_t WITH (ROWLOCK, READPAST) JOIN (VALUES " + values + ") AS ajc_v (" + names +
         ") ON " + join + " WHERE " + check;
}

bool RowWriter::WriteJoined(const std::vector<RowChange>& chunk) {
  const std::string doing = "Cannot write rows of " + tableName_;
  // One statement per set of written columns: only the changed columns are written.
  std::map<std::vector<bool>, std::vector<size_t>> groups;
  for (size_t r = 0; r < chunk.size(); ++r) groups[WrittenFields(chunk[r])].push_back(r);

  std::vector<int> updated(chunk.size(), 0);
  const bool arrays = connection_.Dbms().Kind() == DbmsKind::PostgreSQL;
  if (!joined_) joined_ = std::make_unique<Statement>(connection_);
  // A chunk doesn't wait for a row another connection holds: it fails at once
  // and its rows go one by one, each waiting LOCK TIMEOUT as a row alone does.
  // SET LOCAL lasts until this transaction ends.
  if (arrays) Prepared("SET LOCAL lock_timeout = " + std::to_string(kChunkLockWaitMs), doing).ExecutePrepared({}, doing);
  for (const auto& [written, rows] : groups) {
    // Per row: its key, its old values, its new values of the written columns.
    std::vector<Parameter> parameters;
    auto add = [&](size_t column, const ColumnInfo& info, const FieldValue& value) {
      if (!arrays) {
        parameters.push_back(ParameterFor(info, value));
        return;
      }
      if (parameters.size() <= column) parameters.resize(column + 1, Parameter{std::string("{")});
      std::string& array = *parameters[column].value;
      if (array.size() > 1) array += ',';
      array += ArrayElement(value);
    };
    for (size_t o = 0; o < rows.size(); ++o) {
      const RowChange& c = chunk[rows[o]];
      size_t column = 0;
      if (arrays) add(column++, keyColumns_.front(), std::to_string(o));
      for (size_t k = 0; k < keyColumns_.size(); ++k) add(column++, keyColumns_[k], c.key[k]);
      for (size_t i = 0; i < fields_.size(); ++i) add(column++, fields_[i], c.old[i]);
      for (size_t i = 0; i < fields_.size(); ++i)
        if (written[i]) add(column++, fields_[i], c.now[i]);
    }
    for (Parameter& p : parameters)
      if (arrays) *p.value += '}';
    Statement& stmt = arrays ? Prepared(JoinedUpdate(written, 0), doing) : *joined_;
    if (arrays) stmt.ExecutePrepared(parameters, doing);
    else stmt.Execute(JoinedUpdate(written, rows.size()), parameters, doing);
    try {
      while (stmt.Fetch(doing)) {
        const SQLLEN o = stmt.Integer(1, doing);
        if (o < 0 || static_cast<size_t>(o) >= rows.size()) return false;
        ++updated[rows[static_cast<size_t>(o)]];
      }
    } catch (...) {
      stmt.CloseCursor();
      throw;
    }
    stmt.CloseCursor();
  }
  return std::all_of(updated.begin(), updated.end(), [](int n) { return n == 1; });
}

void RowWriter::Update(const RowChange& change) {
  const std::string doing = "Cannot write a row of " + tableName_;
  std::vector<Parameter> parameters;
  std::string set, where;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (change.now[i] == change.old[i]) continue;
    set += (set.empty() ? "" : ", ") + connection_.Quote(fields_[i].name) + " = ?";
    parameters.push_back(ParameterFor(fields_[i], change.now[i]));
  }
  for (size_t k = 0; k < keyColumns_.size(); ++k) {
    where += (k == 0 ? "" : " AND ") + connection_.Quote(keyColumns_[k].name) + " = ?";
    parameters.push_back(ParameterFor(keyColumns_[k], change.key[k]));
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    where += (where.empty() ? "" : " AND ") + connection_.Quote(fields_[i].name);
    if (!change.old[i]) {
      where += " IS NULL";
    } else {
      where += " = ?";
      parameters.push_back(ParameterFor(fields_[i], change.old[i]));
    }
  }
  Statement& stmt = Prepared("UPDATE " + tableSql_ + " SET " + set + " WHERE " + where, doing);
  stmt.ExecutePrepared(parameters, doing);
  const SQLLEN touched = stmt.RowCount(doing);
  if (touched != 1) ThrowNotOneRow(touched);
}

void RowWriter::WriteOne(const RowChange& change) {
  try {
    Update(change);
    connection_.Commit(("Cannot write a row of " + tableName_).c_str());
  } catch (...) {
    connection_.Rollback();
    throw;
  }
}

std::optional<RowValues> RowWriter::ReadStored(const RowChange& change) {
  if (keyColumns_.empty()) return std::nullopt;
  const std::string doing = "Cannot read a row of " + tableName_;
  std::string columns, where;
  std::vector<Parameter> parameters;
  for (const ColumnInfo& f : fields_) columns += (columns.empty() ? "" : ", ") + connection_.Quote(f.name);
  for (size_t k = 0; k < keyColumns_.size(); ++k) {
    where += (k == 0 ? "" : " AND ") + connection_.Quote(keyColumns_[k].name) + " = ?";
    parameters.push_back(ParameterFor(keyColumns_[k], change.key[k]));
  }
  std::optional<RowValues> stored;
  try {
    Statement& stmt = Prepared("SELECT " + columns + " FROM " + tableSql_ + " WHERE " + where, doing);
    stmt.ExecutePrepared(parameters, doing);
    int found = 0;
    while (stmt.Fetch(doing)) {
      RowValues values;
      for (size_t i = 0; i < fields_.size(); ++i) {
        FieldValue v = stmt.Text(static_cast<SQLUSMALLINT>(i + 1), doing);
        // CHAR(n) padding is the DBMS's, not data.
        if (v && fields_[i].IsFixedWidth()) v->erase(v->find_last_not_of(' ') + 1);
        values.push_back(std::move(v));
      }
      if (++found == 1) stored = std::move(values);
    }
    stmt.CloseCursor();
    if (found != 1) stored.reset();
  } catch (...) {
    stored.reset();
  }
  connection_.Rollback();
  return stored;
}

void RowWriter::ThrowNotOneRow(long long count) const {
  if (count == 0) throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
  throw EDBEngineError(ErrorCategory::Unsupported,
                       "Cannot tell this row of " + tableName_ +
                           " from another: the table has no primary key and " +
                           std::to_string(count) + " rows hold the same values");
}

Statement& RowWriter::Prepared(const std::string& sql, const std::string& doing) {
  std::unique_ptr<Statement>& stmt = prepared_[sql];
  if (!stmt) {
    auto made = std::make_unique<Statement>(connection_);
    if (connection_.Dbms().UsesQueryTimeout())
      made->SetQueryTimeout(std::max(1, connection_.LockTimeoutSeconds()));
    made->Prepare(sql, doing);
    stmt = std::move(made);
  }
  return *stmt;
}

}  // namespace platform::data::odbc
