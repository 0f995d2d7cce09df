#include "platform/data/odbc/RowWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>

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

// A value as an element of a PostgreSQL array literal, after those before.
void AppendElement(std::string& array, const std::optional<std::string_view>& value) {
  if (array.size() > 1) array += ',';
  if (!value) {
    array += "NULL";
    return;
  }
  array += '"';
  size_t from = 0;
  for (size_t i = 0; i < value->size(); ++i)
    if ((*value)[i] == '"' || (*value)[i] == '\\') {
      array.append(*value, from, i - from);
      array += '\\';
      from = i;
    }
  array.append(*value, from);
  array += '"';
}

std::optional<std::string_view> View(const FieldValue& value) {
  return value ? std::optional<std::string_view>(*value) : std::nullopt;
}

// Fields a row leaves alone are told by one bit each, in an int8.
constexpr size_t kMaxArrayFields = 63;

}  // namespace

RowWriter::RowWriter(Connection& connection, std::string tableName, std::string tableSql,
                     std::vector<ColumnInfo> fields, std::vector<ColumnInfo> keyColumns)
    : connection_(connection),
      tableName_(std::move(tableName)),
      tableSql_(std::move(tableSql)),
      fields_(std::move(fields)),
      keyColumns_(std::move(keyColumns)),
      writeDoing_("Cannot write a row of " + tableName_) {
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
  for (const ColumnInfo& f : fields_)
    presentedKey_.push_back(std::any_of(keyColumns_.begin(), keyColumns_.end(),
                                        [&](const ColumnInfo& k) { return k.name == f.name; }));
  // Finding a row by its ctid spares the key's index descent per row.
  byTid_ = JoinsArrays();
}

bool RowWriter::JoinsChunks() const {
  const DbmsKind kind = connection_.Dbms().Kind();
  // Without a key the join would scan the table for every chunk.
  return !keyColumns_.empty() && !joinRefused_ &&
         ((kind == DbmsKind::PostgreSQL && fields_.size() <= kMaxArrayFields) ||
          kind == DbmsKind::SqlServer);
}

bool RowWriter::JoinsArrays() const {
  return JoinsChunks() && connection_.Dbms().Kind() == DbmsKind::PostgreSQL;
}

size_t RowWriter::WriteChunk(const std::vector<RowChange>& chunk, std::exception_ptr& failure,
                             const JoinedChunk* joined) {
  failure = nullptr;
  if (!JoinsChunks()) return WriteOneByOne(chunk, failure);
  try {
    std::optional<JoinedChunk> made;
    if (JoinsArrays() && joined == nullptr) joined = &made.emplace(Join(chunk));
    if (!(joined != nullptr ? WriteArrays(*joined) : WriteJoined(chunk))) {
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
  std::string names = "o";
  for (size_t k = 0; k < keyColumns_.size(); ++k) names += ", k" + std::to_string(k);
  size_t columns = keyColumns_.size();
  for (size_t i = 0; i < fields_.size(); ++i, ++columns) names += ", old" + std::to_string(i);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (written[i]) {
      names += ", new" + std::to_string(i);
      ++columns;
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
  std::string values;
  for (size_t r = 0; r < rows; ++r) {
    values += (r == 0 ? "(" : ", (") + std::to_string(r);
    for (size_t c = 0; c < columns; ++c) values += ", ?";
    values += ")";
  }
  // SQL Server, after Microsoft's UPDATE, OUTPUT and table value constructor
  // documentation; READPAST skips the rows other sessions hold. Not run here.
  return "UPDATE ajc_t SET " + set + " OUTPUT ajc_v.o FROM " + tableSql_ +
         " AS ajc_t WITH (ROWLOCK, READPAST) JOIN (VALUES " + values + ") AS ajc_v (" + names +
         ") ON " + join + " WHERE " + check;
}

JoinedChunk RowWriter::Join(const std::vector<RowChange>& chunk) const {
  JoinedChunk joined;
  joined.rows = chunk.size();
  std::vector<size_t> writers(fields_.size(), 0);
  for (const RowChange& c : chunk)
    for (size_t i = 0; i < fields_.size(); ++i) writers[i] += c.now[i] != c.old[i];
  bool some = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    using W = JoinedChunk::Writes;
    joined.fields.push_back(writers[i] == 0 ? W::None : writers[i] == chunk.size() ? W::All : W::Some);
    some = some || joined.fields.back() == W::Some;
  }
  // Per row: where it was when read (see LocatesByTid), its key, its old
  // values, its new values of the written fields, and, when some rows leave a
  // field alone, which fields it writes.
  std::vector<const ColumnInfo*> columns;
  for (const ColumnInfo& k : keyColumns_) columns.push_back(&k);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!IsKey(i)) columns.push_back(&fields_[i]);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (joined.fields[i] != JoinedChunk::Writes::None) columns.push_back(&fields_[i]);
  // A row written earlier in this run is elsewhere now: such a chunk goes by key.
  joined.byTid = byTid_ && std::all_of(chunk.begin(), chunk.end(), [](const RowChange& c) { return c.tid != 0; });
  std::vector<std::string> arrays((joined.byTid ? 1 : 0) + columns.size() + (some ? 1 : 0), "{");
  for (std::string& a : arrays) a.reserve(chunk.size() * 24);
  for (const RowChange& c : chunk) {
    size_t column = 0;
    if (joined.byTid) {
      char text[32];  // (block,offset)
      const int n = std::snprintf(text, sizeof text, "(%u,%u)", static_cast<unsigned>(c.tid >> 16),
                                  static_cast<unsigned>(c.tid & 0xFFFF));
      AppendElement(arrays[column++], std::string_view(text, static_cast<size_t>(n)));
    }
    for (size_t k = 0; k < keyColumns_.size(); ++k) AppendElement(arrays[column++], c.key[k]);
    for (size_t i = 0; i < fields_.size(); ++i)
      if (!IsKey(i)) AppendElement(arrays[column++], View(c.old[i]));
    uint64_t mask = 0;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (joined.fields[i] == JoinedChunk::Writes::None) continue;
      const bool writes = c.now[i] != c.old[i];
      mask |= uint64_t{writes} << i;
      AppendElement(arrays[column++], writes ? View(c.now[i]) : std::nullopt);
    }
    if (some) AppendElement(arrays[column], std::to_string(mask));
  }
  for (size_t a = 0; a < arrays.size(); ++a) {
    arrays[a] += '}';
    joined.arrays.push_back(Parameter{std::move(arrays[a])});
  }
  return joined;
}

std::string RowWriter::ArrayUpdate(const std::vector<JoinedChunk::Writes>& written, bool byTid) const {
  using W = JoinedChunk::Writes;
  std::string names, arrays, join, check, set;
  auto add = [&](const char* prefix, size_t n, const std::string& type) {
    names.append(names.empty() ? "" : ", ").append(prefix).append(n == SIZE_MAX ? "" : std::to_string(n));
    arrays.append(arrays.empty() ? "CAST(? AS " : ", CAST(? AS ").append(type).append("[])");
  };
  if (byTid) {
    add("c", SIZE_MAX, "tid");
    join = "ajc_t.ctid = ajc_v.c AND ";
  }
  for (size_t k = 0; k < keyColumns_.size(); ++k) {
    add("k", k, keyColumns_[k].typeName);
    join += (k == 0 ? "" : " AND ") + ("ajc_t." + connection_.Quote(keyColumns_[k].name)) +
            " = ajc_v.k" + std::to_string(k);
  }
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (IsKey(i)) continue;
    add("old", i, fields_[i].typeName);
    check += " AND " + OldValueCondition("ajc_t." + connection_.Quote(fields_[i].name),
                                         "ajc_v.old" + std::to_string(i));
  }
  bool some = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (written[i] == W::None) continue;
    const std::string n = std::to_string(i), column = connection_.Quote(fields_[i].name);
    add("new", i, fields_[i].typeName);
    set += (set.empty() ? "" : ", ") + column + " = ";
    if (written[i] == W::All) set += "ajc_v.new" + n;
    else set += "CASE WHEN ajc_v.w & " + std::to_string(uint64_t{1} << i) + " <> 0 THEN ajc_v.new" +
                n + " ELSE ajc_t." + column + " END";
    some = some || written[i] == W::Some;
  }
  if (some) add("w", SIZE_MAX, "int8");
  // Each row is locked as it is updated; a row another connection holds
  // ends the statement at once (see WriteArrays): the chunk comes up short.
  return "WITH ajc_v (" + names + ") AS (SELECT * FROM unnest(" + arrays + ")) UPDATE " +
         tableSql_ + " AS ajc_t SET " + set + " FROM ajc_v WHERE " + join + check;
}

bool RowWriter::WriteArrays(const JoinedChunk& joined) {
  const std::string doing = "Cannot write rows of " + tableName_;
  // A chunk doesn't wait for a row another connection holds: it fails at once
  // and its rows go one by one, each waiting LOCK TIMEOUT as a row alone does.
  // SET LOCAL lasts until this transaction ends.
  Prepared("SET LOCAL lock_timeout = " + std::to_string(kChunkLockWaitMs), doing).ExecutePrepared({}, doing);
  Statement& stmt = Prepared(ArrayUpdate(joined.fields, joined.byTid), doing);
  stmt.ExecutePrepared(joined.arrays, doing);
  // Keys are unique and the chunk's rows distinct: each row matches one stored row at most.
  return stmt.RowCount(doing) == static_cast<SQLLEN>(joined.rows);
}

bool RowWriter::WriteJoined(const std::vector<RowChange>& chunk) {
  const std::string doing = "Cannot write rows of " + tableName_;
  // One statement per set of written columns: only the changed columns are written.
  std::map<std::vector<bool>, std::vector<size_t>> groups;
  for (size_t r = 0; r < chunk.size(); ++r) groups[WrittenFields(chunk[r])].push_back(r);

  std::vector<int> updated(chunk.size(), 0);
  if (!joined_) joined_ = std::make_unique<Statement>(connection_);
  for (const auto& [written, rows] : groups) {
    // Per row: its key, its old values, its new values of the written columns.
    std::vector<Parameter> parameters;
    for (const size_t r : rows) {
      const RowChange& c = chunk[r];
      for (size_t k = 0; k < keyColumns_.size(); ++k) parameters.push_back(ParameterFor(keyColumns_[k], c.key[k]));
      for (size_t i = 0; i < fields_.size(); ++i) parameters.push_back(ParameterFor(fields_[i], c.old[i]));
      for (size_t i = 0; i < fields_.size(); ++i)
        if (written[i]) parameters.push_back(ParameterFor(fields_[i], c.now[i]));
    }
    Statement& stmt = *joined_;
    stmt.Execute(JoinedUpdate(written, rows.size()), parameters, doing);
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

void RowWriter::Update(const RowChange& change, bool whole) {
  const std::string& doing = writeDoing_;
  std::vector<Parameter> parameters;
  std::string set, where;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (whole ? IsKey(i) : change.now[i] == change.old[i]) continue;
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

void RowWriter::WriteAlone(const ValueView* old, const ValueView* key, const ValueView* now) {
  // Without a key the row count tells a lost update from two rows written
  // only before the commit, so that the second can still be rolled back.
  if (keyColumns_.empty()) {
    RowChange change;
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (old[i]) change.old.emplace_back(std::in_place, *old[i]);
      else change.old.emplace_back();
      if (now[i]) change.now.emplace_back(std::in_place, *now[i]);
      else change.now.emplace_back();
    }
    try {
      Update(change, true);
      connection_.Commit(writeDoing_.c_str());
    } catch (...) {
      connection_.Rollback();
      throw;
    }
    return;
  }
  if (!autocommit_) {
    connection_.SetAutocommit(true);
    autocommit_ = true;
  }
  nullOld_.resize(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) nullOld_[i] = !old[i];
  Statement& stmt = AloneUpdate(nullOld_);
  // As AloneUpdate orders them: the fields set, the key, the old values.
  aloneParameters_.clear();
  auto add = [&](const ColumnInfo& column, const ValueView& value) {
    ParameterView p{value, column.dataType, column.columnSize, 0};
    if (!column.IsCharacter()) p.decimalDigits = column.decimalDigits;
    aloneParameters_.push_back(p);
  };
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!IsKey(i)) add(fields_[i], now[i]);
  for (size_t k = 0; k < keyColumns_.size(); ++k) add(keyColumns_[k], key[k]);
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!IsKey(i) && old[i]) add(fields_[i], old[i]);
  stmt.ExecuteBound(aloneParameters_.data(), aloneParameters_.size(), writeDoing_);
  // A key matches one row at most: nothing to roll back.
  const SQLLEN touched = stmt.RowCount(writeDoing_);
  if (touched != 1) ThrowNotOneRow(touched);
}

Statement& RowWriter::AloneUpdate(const std::vector<bool>& nullOld) {
  for (auto& [pattern, stmt] : alone_)
    if (pattern == nullOld) return *stmt;
  // A presented key column's old value is its key value: it is checked once.
  std::string set, where;
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!IsKey(i)) set += (set.empty() ? "" : ", ") + connection_.Quote(fields_[i].name) + " = ?";
  for (size_t k = 0; k < keyColumns_.size(); ++k)
    where += (k == 0 ? "" : " AND ") + connection_.Quote(keyColumns_[k].name) + " = ?";
  for (size_t i = 0; i < fields_.size(); ++i)
    if (!IsKey(i)) where += " AND " + connection_.Quote(fields_[i].name) + (nullOld[i] ? " IS NULL" : " = ?");
  Statement& stmt = Prepared("UPDATE " + tableSql_ + " SET " + set + " WHERE " + where, writeDoing_);
  alone_.emplace_back(nullOld, &stmt);
  return stmt;
}

void RowWriter::EndAlone() noexcept {
  if (!autocommit_) return;
  autocommit_ = false;
  try {
    connection_.SetAutocommit(false);
  } catch (...) {
    // A connection that can't switch back is one that went away.
  }
}

void RowWriter::WriteOne(const RowChange& change) {
  try {
    Update(change);
    connection_.Commit(writeDoing_.c_str());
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
