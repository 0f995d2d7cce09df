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
// The per-row write bits travel as one INTEGER.
constexpr size_t kMaxMaskedFields = 30;

constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

SqlValue IntegerValue(int value) {
  SqlValue v;
  v.type = SQL_LONG;
  v.null = false;
  v.data.assign(reinterpret_cast<const char*>(&value), sizeof value);
  return v;
}

int Bits(const std::vector<bool>& changed) {
  int bits = 0;
  for (size_t i = 0; i < changed.size(); ++i)
    if (changed[i]) bits |= 1 << i;
  return bits;
}

}  // namespace

ChunkWriter::ChunkWriter(isc_db_handle* db, WriteTarget target, int lockTimeoutSeconds,
                         ChunkLimits limits)
    : db_(db), target_(std::move(target)), lockTimeoutSeconds_(lockTimeoutSeconds),
      limits_(limits) {}

ChunkWriter::~ChunkWriter() = default;

Statement& ChunkWriter::Prepared(const std::string& sql, isc_tr_handle* tr, const char* words) {
  std::unique_ptr<Statement>& s = statements_[sql];
  if (!s) s = std::make_unique<Statement>(db_, tr, sql, words);
  return *s;
}

std::string ChunkWriter::FieldType(size_t field) const {
  return "TYPE OF COLUMN " + QuoteIdentifier(target_.table) + "." +
         QuoteIdentifier(target_.fields[field].name);
}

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
  const Column& c = target_.fields[field];
  const std::string octets =
      " AS VARCHAR(" + std::to_string(std::max(1, c.byteLength)) + ") CHARACTER SET OCTETS)";
  const std::string value = param.empty() ? "CAST(? AS " + FieldType(field) + ")" : ":" + param;
  return "CAST(" + QuoteIdentifier(c.name) + octets + " IS NOT DISTINCT FROM CAST(" + value +
         octets;
}

size_t ChunkWriter::BlockRows(const std::vector<HeldRow>& rows, size_t from, size_t wanted) const {
  // Whole blocks, then powers of two: few distinct blocks to prepare.
  size_t n = std::min(wanted, limits_.blockRows);
  if (n < limits_.blockRows) {
    size_t p = 1;
    while (p * 2 <= n) p *= 2;
    n = p;
  }
  size_t text = 0, message = 0, count = 0;
  const size_t fields = target_.fields.size();
  for (; count < n; ++count) {
    const HeldRow& row = rows[from + count];
    // Too many fields for the write bits: a block holds rows that write the same ones.
    if (fields > kMaxMaskedFields && count > 0 && row.changed != rows[from].changed) break;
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
    if (count > 0 && (text + rowText > kMaxBlockText || message + rowMessage > kMaxBlockMessage))
      break;
    text += rowText;
    message += rowMessage;
  }
  if (count < n) {  // back to a power of two
    size_t p = 1;
    while (p * 2 <= count) p *= 2;
    count = p;
  }
  return count;
}

size_t ChunkWriter::WriteBlock(isc_tr_handle* tr, const std::vector<HeldRow>& rows, size_t from,
                               size_t count) {
  const size_t fields = target_.fields.size();
  std::vector<bool> written(fields, false);
  bool uniform = true;
  for (size_t r = from; r < from + count; ++r) {
    for (size_t f = 0; f < fields; ++f) written[f] = written[f] || rows[r].changed[f];
    uniform = uniform && rows[r].changed == rows[from].changed;
  }

  std::string declarations, body;
  std::vector<SqlValue> params;
  for (size_t i = 0; i < count; ++i) {
    const HeldRow& row = rows[from + i];
    const std::string n = std::to_string(i);
    auto declare = [&](const std::string& name, const std::string& type, SqlValue value) {
      declarations += (declarations.empty() ? "" : ", ") + name + " " + type + " = ?";
      params.push_back(std::move(value));
    };
    if (!uniform) declare("C" + n, "INTEGER", IntegerValue(Bits(row.changed)));
    if (target_.keyColumns.empty()) {
      declare("L" + n, "CHAR(8) CHARACTER SET OCTETS", row.locator[0]);
    } else {
      for (size_t k = 0; k < target_.keyColumns.size(); ++k)
        declare("L" + n + "_" + std::to_string(k),
                "TYPE OF COLUMN " + QuoteIdentifier(target_.table) + "." +
                    QuoteIdentifier(target_.keyColumns[k]),
                row.locator[k]);
    }
    for (size_t f = 0; f < fields; ++f)
      declare("O" + n + "_" + std::to_string(f), FieldType(f), TextValue(row.presented[f]));

    std::string set;
    for (size_t f = 0; f < fields; ++f) {
      if (!written[f]) continue;
      const std::string param = "N" + n + "_" + std::to_string(f);
      // A field this row leaves alone keeps what is stored.
      declare(param, FieldType(f), TextValue(row.changed[f] ? row.values[f] : row.presented[f]));
      const std::string column = QuoteIdentifier(target_.fields[f].name);
      set += (set.empty() ? "" : ", ") + column + " = " +
             (uniform ? ":" + param
                      : "IIF(BIN_AND(:C" + n + ", " + std::to_string(1 << f) + ") = 0, " +
                            column + ", :" + param + ")");
    }
    std::string where = LocatorCondition("L" + n);
    for (size_t f = 0; f < fields; ++f)
      where += " AND " + OldValueCondition(f, "O" + n + "_" + std::to_string(f));
    body += "UPDATE " + QuoteIdentifier(target_.table) + " SET " + set + " WHERE " + where +
            "; IF (ROW_COUNT = 0) THEN BEGIN SUSPEND; EXIT; END DONE = " + std::to_string(i + 1) + ";\n";
  }
  const std::string sql = "EXECUTE BLOCK (" + declarations +
                          ") RETURNS (DONE INTEGER) AS BEGIN DONE = 0;\n" + body + "SUSPEND; END";

  Statement& block = Prepared(sql, tr, "Cannot write the records");
  std::vector<SqlValue> out;
  if (!block.ExecuteSingleton(tr, params, out) || out.empty() || out[0].data.size() != sizeof(int))
    throw EDBEngineError(ErrorCategory::General, "Cannot write the records: no count returned");
  int done = 0;
  std::memcpy(&done, out[0].data.data(), sizeof done);
  return static_cast<size_t>(std::clamp(done, 0, static_cast<int>(count)));
}

void ChunkWriter::Replay(const std::vector<HeldRow>& rows, size_t from, size_t to,
                         int lockTimeoutSeconds) {
  Transaction tr = Transaction::ReadCommittedWrite(db_, lockTimeoutSeconds);
  for (size_t r = from; r < to; ++r) {
    const HeldRow& row = rows[r];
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
    try {
      Statement& update = Prepared(sql, tr.Handle(), "Cannot write the record");
      std::vector<SqlValue> out;
      if (!update.ExecuteSingleton(tr.Handle(), params, out))
        throw EDBEngineError(ErrorCategory::RecordChanged, kRecordChanged);
    } catch (const EDBEngineError& e) {
      EDBEngineError failed(e);
      failed.AtRow(row.index);
      if (r > from) {
        try {
          tr.Commit();
        } catch (const EDBEngineError& c) {
          EDBEngineError lost(c);
          lost.AtRow(rows[from].index);
          throw lost;
        }
      }
      throw failed;
    }
  }
  try {
    tr.Commit();
  } catch (const EDBEngineError& c) {
    EDBEngineError lost(c);
    lost.AtRow(rows[from].index);
    throw lost;
  }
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
    if (replayTo == 0) {
      try {
        tr.Commit();
      } catch (const EDBEngineError& e) {
        EDBEngineError lost(e);
        lost.AtRow(rows[start].index);
        throw lost;
      }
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
