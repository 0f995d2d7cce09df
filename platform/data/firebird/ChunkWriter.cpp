#include "platform/data/firebird/ChunkWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/data/Errors.h"
#include "platform/data/QuoteIdentifier.h"
#include "platform/data/firebird/Transaction.h"

namespace platform::data::firebird {

namespace {

using Clock = std::chrono::steady_clock;

// What one block may take: the server refuses statement texts over 64 KiB, and
// its message buffers are kept well below that too.
constexpr size_t kMaxBlockText = 60000;
constexpr size_t kMaxBlockMessage = 48000;

// Stands for "the block threw, so its failing row isn't known". It can't equal a block's row
// count, so Write takes it for a failure.
constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

// A commit that fails leaves none of the chunk written: the error names its
// first row.
void CommitChunk(Transaction& tr, int firstRow) {
  try {
    tr.Commit();
  } catch (const EDBEngineError& e) {
    EDBEngineError lost(e);
    lost.AtRow(firstRow);
    throw lost;
  }
}

}  // namespace

ChunkWriter::ChunkWriter(isc_db_handle* db, WriteTarget target, int lockTimeoutSeconds,
                         ChunkLimits limits)
    : db_(db), target_(std::move(target)), lockTimeoutSeconds_(lockTimeoutSeconds),
      limits_(limits) {}

ChunkWriter::~ChunkWriter() = default;

// Statements are kept by their SQL text and run again under later transactions. If preparing
// throws, the slot stays empty and the next call tries again. The words given matter only on the
// call that creates the statement.
Statement& ChunkWriter::Prepared(const std::string& sql, isc_tr_handle* tr, const char* words) {
  std::unique_ptr<Statement>& s = statements_[sql];
  if (!s) s = std::make_unique<Statement>(db_, tr, sql, words);
  return *s;
}

// Gives a parameter the column's own type and character set, so the value is converted just as the
// column would store it.
std::string ChunkWriter::FieldType(size_t field) const {
  return "TYPE OF COLUMN " + QuoteIdentifier(target_.table) + "." +
         QuoteIdentifier(target_.fields[field].name);
}

// An empty param gives positional "?" marks, for Replay; otherwise the names BlockSql declares.
// For row 3 that is :L3 with RDB$DB_KEY, or :L3_0 AND :L3_1 matched against a key of two columns.
std::string ChunkWriter::LocatorCondition(const std::string& param) const {
  if (target_.keyColumns.empty()) return "RDB$DB_KEY = " + (param.empty() ? "?" : ":" + param);
  std::string sql;
  for (size_t k = 0; k < target_.keyColumns.size(); ++k)
    sql += (k ? " AND " : "") + QuoteIdentifier(target_.keyColumns[k]) + " = " +
           (param.empty() ? "?" : ":" + param + "_" + std::to_string(k));
  return sql;
}

// Byte for byte, in the column's own character set: a value that differs only
// in letter case or in trailing blanks of a VARCHAR is another value.
std::string ChunkWriter::OldValueCondition(size_t field, const std::string& param) const {
  // The value is cast to the column's type first and to bytes second, so both sides are compared
  // in the same character set. IS NOT DISTINCT FROM lets null match null, where "=" would never
  // find the row. The length is at least 1 because VARCHAR(0) isn't valid.
  const ColumnInfo& c = target_.fields[field];
  const std::string octets =
      " AS VARCHAR(" + std::to_string(std::max(1, c.byteLength)) + ") CHARACTER SET OCTETS)";
  const std::string value = param.empty() ? "CAST(? AS " + FieldType(field) + ")" : ":" + param;
  return "CAST(" + QuoteIdentifier(c.name) + octets + " IS NOT DISTINCT FROM CAST(" + value +
         octets;
}

size_t ChunkWriter::BlockRows(const std::vector<HeldRow>& rows, size_t from, size_t wanted) const {
  // Whole blocks, then powers of two: few distinct blocks to prepare.
  size_t n = std::min(wanted, limits_.blockRows);
  // With blocks of 32, a rest of 45 rows goes out as 32, 8, 4 and 1, if the size limits allow.
  if (n < limits_.blockRows) {
    size_t p = 1;
    while (p * 2 <= n) p *= 2;
    n = p;
  }
  size_t text = 0, message = 0, count = 0;
  const size_t fields = target_.fields.size();
  for (; count < n; ++count) {
    const HeldRow& row = rows[from + count];
    // An estimate of the row's share of the SQL text and of the message, made from name and column
    // lengths without building the text.
    size_t rowText = 120 + target_.table.size();
    size_t rowMessage = 8;
    for (const SqlValue& l : row.locator) rowMessage += l.data.size() + 8;
    for (size_t f = 0; f < fields; ++f) {
      const size_t name = target_.fields[f].name.size();
      const size_t bytes = static_cast<size_t>(std::max(1, target_.fields[f].byteLength)) + 8;
      rowText += 2 * name + target_.table.size() + 120;
      rowMessage += bytes;
      if (row.changed[f]) {
        rowText += 2 * name + target_.table.size() + 100;
        rowMessage += bytes;
      }
    }
    // The first row is taken whatever its size, so the result is at least 1 and Write moves on.
    if (count > 0 && (text + rowText > kMaxBlockText || message + rowMessage > kMaxBlockMessage))
      break;
    text += rowText;
    message += rowMessage;
  }
  // Stopped early by a size limit: 11 rows that fit become 8.
  if (count < n) {  // back to a power of two
    size_t p = 1;
    while (p * 2 <= count) p *= 2;
    count = p;
  }
  return count;
}

std::string ChunkWriter::BlockSql(size_t count, const std::vector<bool>& written) const {
  const size_t fields = target_.fields.size();
  std::string declarations, body;
  // Adds one input parameter bound to a "?". The order of these calls is the order in which
  // WriteBlock must supply the values.
  auto declare = [&](const std::string& name, const std::string& type) {
    declarations += (declarations.empty() ? "" : ", ") + name + " " + type + " = ?";
  };
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (target_.keyColumns.empty()) {
      declare("L" + n, "CHAR(8) CHARACTER SET OCTETS");
    } else {
      for (size_t k = 0; k < target_.keyColumns.size(); ++k)
        declare("L" + n + "_" + std::to_string(k),
                "TYPE OF COLUMN " + QuoteIdentifier(target_.table) + "." +
                    QuoteIdentifier(target_.keyColumns[k]));
    }
    // A presented key column is checked against its key parameter: the same value.
    std::vector<std::string> old(fields);
    for (size_t f = 0; f < fields; ++f) {
      const int k = KeyPartOf(f);
      // With one key column K presented as field 0 and another field A, row 2 checks K against
      // L2_0 and A against its own O2_1.
      old[f] = k >= 0 ? "L" + n + "_" + std::to_string(k) : "O" + n + "_" + std::to_string(f);
      if (k < 0) declare(old[f], FieldType(f));
    }
    std::string set;
    for (size_t f = 0; f < fields; ++f) {
      if (!written[f]) continue;
      const std::string param = "N" + n + "_" + std::to_string(f);
      declare(param, FieldType(f));
      set += (set.empty() ? "" : ", ") + QuoteIdentifier(target_.fields[f].name) + " = :" + param;
    }
    std::string where = LocatorCondition("L" + n);
    for (size_t f = 0; f < fields; ++f) where += " AND " + OldValueCondition(f, old[f]);
    // DONE counts the rows updated so far. If the third of four rows doesn't match, the block
    // returns 2 and leaves the fourth alone; if all match, the last SUSPEND returns 4. One row
    // comes back either way.
    body += "UPDATE " + QuoteIdentifier(target_.table) + " SET " + set + " WHERE " + where +
            "; IF (ROW_COUNT = 0) THEN BEGIN SUSPEND; EXIT; END DONE = " + std::to_string(i + 1) + ";\n";
  }
  return "EXECUTE BLOCK (" + declarations + ") RETURNS (DONE INTEGER) AS BEGIN DONE = 0;\n" +
         body + "SUSPEND; END";
}

// The field's 0-based place in the key, or -1 when it isn't part of it. Without key columns every
// field gives -1, and so gets an old-value parameter of its own.
int ChunkWriter::KeyPartOf(size_t field) const {
  for (size_t k = 0; k < target_.keyColumns.size(); ++k)
    if (target_.keyColumns[k] == target_.fields[field].name) return static_cast<int>(k);
  return -1;
}

size_t ChunkWriter::WriteBlock(isc_tr_handle* tr, const std::vector<HeldRow>& rows, size_t from,
                               size_t count) {
  const size_t fields = target_.fields.size();
  // A field some row of the block writes is set in every row: a row that
  // leaves it alone sets it to its presented value, which the WHERE has just
  // found stored, byte for byte.
  std::vector<bool> written(fields, false);
  for (size_t r = from; r < from + count; ++r)
    for (size_t f = 0; f < fields; ++f) written[f] = written[f] || rows[r].changed[f];

  // The block's text depends on its row count and written fields only: made
  // and prepared once per shape.
  std::string shape = std::to_string(count) + ":";
  // Two rows writing the second and fourth of four fields make the shape "2:0101".
  for (size_t f = 0; f < fields; ++f) shape += written[f] ? '1' : '0';
  std::unique_ptr<Statement>& block = blocks_[shape];
  if (!block)
    block = std::make_unique<Statement>(db_, tr, BlockSql(count, written), "Cannot write the records");

  size_t p = 0;
  // Overwrites an element left from an earlier block where there is one, so that its buffer can be
  // used again.
  auto put = [&](const SqlValue& value) {
    if (p == params_.size()) params_.emplace_back();
    SqlValue& v = params_[p++];
    v.type = value.type;
    v.subType = value.subType;
    v.scale = value.scale;
    v.null = value.null;
    v.data.assign(value.data);
  };
  auto putText = [&](const FieldValue& value) {
    if (p == params_.size()) params_.emplace_back();
    SqlValue& v = params_[p++];
    v.type = SQL_TEXT;
    v.subType = 0;
    v.scale = 0;
    v.null = !value.has_value();
    if (value) v.data.assign(*value); else v.data.clear();
  };
  // Follows BlockSql's declarations row by row: locator, old values of the fields outside the key,
  // new values. For two rows with key field K and written field A that is L0_0, O0_1, N0_1, L1_0,
  // O1_1, N1_1.
  for (size_t i = 0; i < count; ++i) {
    const HeldRow& row = rows[from + i];
    for (const SqlValue& l : row.locator) put(l);
    for (size_t f = 0; f < fields; ++f)
      if (KeyPartOf(f) < 0) putText(row.presented[f]);
    for (size_t f = 0; f < fields; ++f)
      if (written[f]) putText(row.changed[f] ? row.values[f] : row.presented[f]);
  }
  // Drops what a larger block before this one left behind, since the count must match the
  // statement's parameters.
  params_.resize(p);

  std::vector<SqlValue> out;
  if (!block->ExecuteSingleton(tr, params_, out) || out.empty() || out[0].data.size() != sizeof(int))
    throw EDBEngineError(ErrorCategory::General, "Cannot write the records: no count returned");
  int done = 0;
  std::memcpy(&done, out[0].data.data(), sizeof done);
  // Kept within the block, because Write computes a row position from it.
  return static_cast<size_t>(std::clamp(done, 0, static_cast<int>(count)));
}

void ChunkWriter::Update(isc_tr_handle* tr, const HeldRow& row) {
  std::vector<SqlValue> params;
  std::string sql = "UPDATE " + QuoteIdentifier(target_.table) + " SET ";
  bool first = true;
  for (size_t f = 0; f < target_.fields.size(); ++f) {
    if (!row.changed[f]) continue;
    sql += (first ? "" : ", ") + QuoteIdentifier(target_.fields[f].name) + " = ?";
    params.push_back(TextValue(row.values[f]));
    first = false;
  }
  sql += " WHERE " + LocatorCondition("");
  params.insert(params.end(), row.locator.begin(), row.locator.end());
  for (size_t f = 0; f < target_.fields.size(); ++f) {
    sql += " AND " + OldValueCondition(f, "");
    params.push_back(TextValue(row.presented[f]));
  }
  // RETURNING tells in the same round trip whether the row was written.
  sql += " RETURNING " + (target_.keyColumns.empty() ? std::string("RDB$DB_KEY")
                                                      : QuoteIdentifier(target_.keyColumns[0]));
  Statement& update = Prepared(sql, tr, "Cannot write the record");
  std::vector<SqlValue> out;
  if (!update.ExecuteSingleton(tr, params, out))
    throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
}

void ChunkWriter::WriteOne(const HeldRow& row) {
  // One transaction for the rows written alone, each committed by the server
  // as its UPDATE succeeds: one round trip a row.
  if (!alone_) alone_.emplace(Transaction::AutocommitWrite(db_, lockTimeoutSeconds_));
  const Clock::time_point began = Clock::now();
  try {
    Update(alone_->Handle(), row);
    return;
  } catch (const EDBEngineError& e) {
    if (e.Category() == ErrorCategory::Connection) alone_.reset();
    // A row another user held and committed while we waited is an update
    // conflict, before the time-out: tried once more, now that their version
    // is the newest, which the UPDATE's WHERE then checks.
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
    if (!alone_ || e.Category() != ErrorCategory::RecordLocked || lockTimeoutSeconds_ == 0 ||
        waited.count() >= lockTimeoutSeconds_)
      throw;
  }
  Update(alone_->Handle(), row);
}

void ChunkWriter::EndAlone() {
  if (!alone_) return;
  Transaction tr = std::move(*alone_);
  alone_.reset();
  tr.Commit();
}

void ChunkWriter::Replay(const std::vector<HeldRow>& rows, size_t from, size_t to,
                         int lockTimeoutSeconds) {
  Transaction tr = Transaction::ReadCommittedWrite(db_, lockTimeoutSeconds);
  for (size_t r = from; r < to; ++r) {
    try {
      Update(tr.Handle(), rows[r]);
    } catch (const EDBEngineError& e) {
      EDBEngineError failed(e);
      failed.AtRow(rows[r].index);
      if (r > from) CommitChunk(tr, rows[from].index);
      throw failed;
    }
  }
  CommitChunk(tr, rows[from].index);
}

void ChunkWriter::Write(const std::vector<HeldRow>& rows) {
  size_t start = 0;
  while (start < rows.size()) {
    Transaction tr = Transaction::ReadCommittedWrite(db_, lockTimeoutSeconds_);
    const Clock::time_point began = Clock::now();
    size_t end = start, replayTo = 0;
    while (end < rows.size() && end - start < limits_.chunkRows) {
      if (end > start && Clock::now() - began >= limits_.lockTime) break;
      const size_t n =
          BlockRows(rows, end, std::min(rows.size() - end, limits_.chunkRows - (end - start)));
      size_t done = kUnknown;
      try {
        done = WriteBlock(tr.Handle(), rows, end, n);
      } catch (const EDBEngineError& e) {
        // Nothing of this chunk was committed, nor can be now.
        if (e.Category() == ErrorCategory::Connection) {
          EDBEngineError lost(e);
          lost.AtRow(rows[start].index);
          throw lost;
        }
      }
      if (done != n) {
        replayTo = done == kUnknown ? end + n : end + done + 1;
        break;
      }
      end += n;
    }
    // Every round writes a row or fails at one: a round that ended where it
    // began would come round again, for ever.
    if ((replayTo == 0 ? end : replayTo) <= start) {
      tr.Rollback();
      EDBEngineError stuck(ErrorCategory::General, "Cannot write the records: a chunk wrote no row");
      stuck.AtRow(rows[start].index);
      throw stuck;
    }
    if (replayTo == 0) {
      CommitChunk(tr, rows[start].index);
      start = end;
      continue;
    }
    // The failing row has waited for its lock already: the replay waits for
    // what is left of the time-out, so the whole stays within one.
    int replayTimeout = lockTimeoutSeconds_;
    if (replayTimeout > 0) {
      const auto waited = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - began);
      replayTimeout = std::max(1, lockTimeoutSeconds_ - static_cast<int>(waited.count()));
    }
    tr.Rollback();
    Replay(rows, start, replayTo, replayTimeout);
    start = replayTo;
  }
}

}  // namespace platform::data::firebird
