#include "platform/data/odbc/Cursor.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>

#include "platform/data/Errors.h"
#include "platform/data/RowChecks.h"
#include "platform/data/odbc/RowBlock.h"
#include "platform/data/odbc/Connection.h"

namespace platform::data::odbc {

std::unique_ptr<Cursor> Cursor::Open(Connection& connection, const CursorRequest& request) {
  return std::unique_ptr<Cursor>(new Cursor(connection, request));
}

Cursor::Cursor(Connection& connection, const CursorRequest& request)
    : connection_(connection), table_(DescribeTable(connection, request.tableName)), fieldNames_(request.fieldNames) {
  const std::string tableSql = (table_.schema && !table_.schema->empty() ? connection_.Quote(*table_.schema) + "." : "") +
              connection_.Quote(table_.name);
  for (const std::string& name : request.fieldNames) {
    const ColumnInfo& column = table_.Column(name);
    if (!column.IsCharacter())
      throw EDBEngineError(ErrorCategory::TypeMismatch,
                           TypeMismatchText(name, "String", column.typeName));
    fields_.push_back(column);
  }
  read_ = fields_;
  for (const std::string& name : table_.primaryKey) {
    const ColumnInfo& column = table_.Column(name);
    keyColumns_.push_back(column);
    auto at = std::find_if(read_.begin(), read_.end(),
                           [&](const ColumnInfo& f) { return f.name == column.name; });
    if (at == read_.end()) at = read_.insert(read_.end(), column);
    keyField_.push_back(static_cast<int>(at - read_.begin()));
  }
  writer_ = std::make_unique<RowWriter>(connection_, table_.name, tableSql, fields_, keyColumns_);
  batch_ = request.batchWrites;
  // Where a row was read is for finding it in a chunk only.
  byTid_ = batch_ && writer_->LocatesByTid();
  rows_ = RowStore(read_.size(), byTid_ ? kTidBytes : 0);

  std::string sql = "SELECT " + ColumnList(read_) + (byTid_ ? ", ctid" : "") + " FROM " + tableSql;
  if (request.filter.kind != FilterKind::None)
    sql += " WHERE " + connection_.Quote(table_.Column(request.filter.fieldName).name) +
           (request.filter.kind == FilterKind::IsNull ? " IS NULL" : " IS NOT NULL");
  std::vector<std::string> order;
  if (!request.indexFieldName.empty()) order.push_back(table_.Column(request.indexFieldName).name);
  // Rows of equal index value come in key order, the same at every open.
  for (const ColumnInfo& k : keyColumns_)
    if (std::find(order.begin(), order.end(), k.name) == order.end()) order.push_back(k.name);
  for (size_t i = 0; i < order.size(); ++i)
    sql += (i == 0 ? " ORDER BY " : ", ") + connection_.Quote(order[i]);

  const std::string doing = "Cannot open table " + request.tableName;
  connection_.SetReadOnly(true);
  try {
    Read(sql, doing);
    connection_.Commit(doing.c_str());
  } catch (...) {
    connection_.Rollback();
    connection_.SetReadOnly(false);
    throw;
  }
  connection_.SetReadOnly(false);
  chunkRows_ = std::min(kChunkRows, writer_->MaxChunkRows());
  pipelined_ = writer_->JoinsChunks();
  arrays_ = writer_->JoinsArrays();
}

// Rows still held are dropped: the connection is going away. A chunk in
// flight ends first: it uses the connection.
Cursor::~Cursor() {
  if (inFlightWritten_.valid()) inFlightWritten_.wait();
  writer_->EndAlone();
}

namespace {

// Rows fetched per round trip from a cursor of our own, and per driver call.
constexpr size_t kFetchRows = 10000;
constexpr size_t kBlockRows = 500;
// Bytes a character may take in the client's encoding (UTF-8: 4).
constexpr size_t kMaxBytesPerCharacter = 4;

// A ctid as text, "(block,offset)", as its 6 bytes: the block (4) and the
// offset (2), least significant first; zeros when it isn't one.
void PutTid(ValueView text, uint8_t* tid) {
  std::fill(tid, tid + 6, uint8_t{0});
  uint32_t block = 0;
  uint16_t offset = 0;
  if (!text || text->size() < 5 || text->front() != '(' || text->back() != ')') return;
  const char* end = text->data() + text->size() - 1;
  const auto b = std::from_chars(text->data() + 1, end, block);
  if (b.ec != std::errc() || b.ptr == end || *b.ptr != ',') return;
  const auto o = std::from_chars(b.ptr + 1, end, offset);
  if (o.ec != std::errc() || o.ptr != end) return;
  for (int i = 0; i < 4; ++i) tid[i] = static_cast<uint8_t>(block >> (8 * i));
  tid[4] = static_cast<uint8_t>(offset);
  tid[5] = static_cast<uint8_t>(offset >> 8);
}

uint64_t GetTid(const uint8_t* tid) {
  uint64_t block = 0;
  for (int i = 0; i < 4; ++i) block |= uint64_t{tid[i]} << (8 * i);
  return block << 16 | tid[4] | uint64_t{tid[5]} << 8;
}

// CHAR(n): the DBMS pads the stored value with blanks to n; the padding is not data.
ValueView Unpadded(const ColumnInfo& column, ValueView value) {
  if (value && column.IsFixedWidth()) {
    const size_t end = value->find_last_not_of(' ');
    value = value->substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  return value;
}
ValueView Unpadded(const ColumnInfo& column, const FieldValue& value) {
  return Unpadded(column, value ? ValueView(*value) : std::nullopt);
}

}  // namespace

void Cursor::Read(const std::string& select, const std::string& doing) {
  Statement stmt(connection_);
  if (connection_.Dbms().Kind() != DbmsKind::PostgreSQL) {
    // Other drivers hand rows over as they come; SQLite keeps no declared sizes.
    stmt.Execute(select, {}, doing);
    std::vector<FieldValue> values(read_.size());
    std::vector<ValueView> views(read_.size());
    while (stmt.Fetch(doing)) {
      for (size_t i = 0; i < read_.size(); ++i) {
        values[i] = stmt.Text(static_cast<SQLUSMALLINT>(i + 1), doing);
        views[i] = Unpadded(read_[i], values[i]);
      }
      rows_.Append(views.data());
    }
    stmt.CloseCursor();
    return;
  }
  // psqlODBC keeps a whole result in memory: the rows come through a cursor
  // of our own, a block at a time, into buffers as wide as the columns.
  std::vector<size_t> widths;
  for (const ColumnInfo& c : read_) widths.push_back(c.columnSize * kMaxBytesPerCharacter);
  if (byTid_) widths.push_back(kTidTextBytes);
  const bool bound = std::all_of(widths.begin(), widths.end(),
                                 [](size_t w) { return w > 0 && w <= RowBlock::kMaxWidth; });
  stmt.Execute("DECLARE ajc_rows NO SCROLL CURSOR FOR " + select, {}, doing);
  const std::string fetch = "FETCH FORWARD " + std::to_string(kFetchRows) + " FROM ajc_rows";
  std::vector<ValueView> views(read_.size());
  std::vector<FieldValue> values(read_.size() + 1);
  uint8_t tid[kTidBytes] = {};
  std::optional<RowBlock> block;
  if (bound) block.emplace(stmt, widths, kBlockRows);
  for (;;) {
    stmt.Execute(fetch, {}, doing);
    size_t rows = 0;
    if (block) {
      while (const size_t n = block->Fetch(doing)) {
        for (size_t r = 0; r < n; ++r) {
          for (size_t i = 0; i < read_.size(); ++i) views[i] = Unpadded(read_[i], block->Value(r, i));
          if (byTid_) PutTid(block->Value(r, read_.size()), tid);
          rows_.Append(views.data(), tid);
        }
        rows += n;
      }
    } else {
      while (stmt.Fetch(doing)) {
        for (size_t i = 0; i < read_.size(); ++i) {
          values[i] = stmt.Text(static_cast<SQLUSMALLINT>(i + 1), doing);
          views[i] = Unpadded(read_[i], values[i]);
        }
        if (byTid_) {
          values.back() = stmt.Text(static_cast<SQLUSMALLINT>(read_.size() + 1), doing);
          PutTid(values.back() ? ValueView(*values.back()) : std::nullopt, tid);
        }
        rows_.Append(views.data(), tid);
        ++rows;
      }
    }
    stmt.CloseCursor();
    if (rows < kFetchRows) break;
  }
  block.reset();
  stmt.Execute("CLOSE ajc_rows", {}, doing);
}

RowValues Cursor::At(int index) const {
  CheckRowIndex(index, RecordCount());
  return rows_.Row(static_cast<size_t>(index));
}

std::vector<std::string> Cursor::Key(const RowValues& stored) const {
  std::vector<std::string> key;
  for (const int at : keyField_) key.push_back(stored[static_cast<size_t>(at)].value_or(""));
  return key;
}

ValueView Cursor::Value(int index, size_t field) const {
  CheckRowIndex(index, RecordCount());
  CheckFieldIndex(field, fields_.size());
  return rows_.Value(static_cast<size_t>(index), field);
}

std::vector<FieldInfo> Cursor::Fields() const {
  std::vector<FieldInfo> info;
  for (const ColumnInfo& column : fields_)
    info.push_back({static_cast<int>(column.columnSize), {}});
  return info;
}

std::string Cursor::ColumnList(const std::vector<ColumnInfo>& columns) const {
  std::string list;
  for (const ColumnInfo& c : columns) list += (list.empty() ? "" : ", ") + connection_.Quote(c.name);
  return list;
}

void Cursor::LockRow(int index) {
  // The lock comes with the row's write.
  CheckRowIndex(index, RecordCount());
}

void Cursor::UnlockRow(int) noexcept {}

void Cursor::CheckLength(const ValueView* values, const ValueView* stored) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const ColumnInfo& column = fields_[i];
    // Sizes count characters; the values written are ASCII, one byte each.
    if (values[i] != stored[i] && values[i] && column.columnSize > 0 && values[i]->size() > column.columnSize)
      throw EDBEngineError(ErrorCategory::ValueTooLong,
                           ValueTooLongText(fieldNames_[i], values[i]->size(), column.columnSize));
  }
}

void Cursor::WriteRow(int index, const ChangedFields& changes) {
  CheckRowIndex(index, RecordCount());
  CheckValueCount(changes.FieldCount(), fields_.size());
  // A row handed over again comes after the held ones only once they are written.
  if ((!held_.empty() && held_.back().index >= index) ||
      (!inFlight_.empty() && inFlight_.back().index >= index))
    WriteHeld(index);
  if (!batch_) {
    WriteNow(index, changes);
    return;
  }
  // The fields not assigned keep their presented values.
  RowValues values(fields_.size());
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (changes.Assigned(i)) values[i] = changes.Value(i);
    else if (const ValueView v = rows_.Value(static_cast<size_t>(index), i)) values[i].emplace(*v);
  }
  // Nothing to write: not locked either.
  if (rows_.Holds(static_cast<size_t>(index), values)) return;
  RowValues stored = At(index);
  try {
    const std::vector<ValueView> now(values.begin(), values.end()), presented(stored.begin(), stored.end());
    CheckLength(now.data(), presented.data());
  } catch (...) {
    WriteHeld(index);  // the rows before it are written first
    throw;
  }
  if (held_.empty()) heldSince_ = std::chrono::steady_clock::now();
  std::vector<std::string> key = Key(stored);
  stored.resize(fields_.size());
  const uint64_t tid = byTid_ ? GetTid(rows_.Tag(static_cast<size_t>(index))) : 0;
  held_.push_back({index, std::move(stored), std::move(key), values, tid});
  if (held_.size() >= chunkRows_ || std::chrono::steady_clock::now() - heldSince_ >= kChunkAge)
    Send(index);
}

void Cursor::WriteNow(int index, const ChangedFields& changes) {
  const size_t row = static_cast<size_t>(index);
  const size_t n = fields_.size();
  // Per row no copy of its values: views of the stored ones and the
  // assigned ones, one buffer for the row as written.
  stored_.resize(read_.size());
  now_.resize(n);
  key_.resize(keyColumns_.size());
  rows_.Views(row, stored_.data());
  for (size_t i = 0; i < n; ++i) {
    if (!changes.Assigned(i)) now_[i] = stored_[i];
    else if (const FieldValue& v = changes.Value(i)) now_[i] = std::string_view(*v);
    else now_[i] = std::nullopt;
  }
  CheckLength(now_.data(), stored_.data());
  for (size_t k = 0; k < keyField_.size(); ++k)
    key_[k] = stored_[static_cast<size_t>(keyField_[k])].value_or(std::string_view());
  try {
    writer_->WriteAlone(stored_.data(), key_.data(), now_.data());
  } catch (...) {
    RowValues stored = At(index);
    std::vector<std::string> key = Key(stored);
    stored.resize(n);
    RowValues values(now_.begin(), now_.end());
    Failed({index, std::move(stored), std::move(key), std::move(values), 0}, index);
  }
  // The row is presented as written: its values go through a buffer of
  // their own, as the old ones are replaced in place.
  size_t bytes = 0;
  for (size_t i = 0; i < read_.size(); ++i) {
    const ValueView& v = i < n ? now_[i] : stored_[i];
    bytes += v ? v->size() : 0;
  }
  written_.resize(bytes);
  size_t at = 0;
  for (size_t i = 0; i < read_.size(); ++i) {
    ValueView& v = i < n ? now_[i] : stored_[i];
    if (!v) continue;
    if (!v->empty()) std::memcpy(written_.data() + at, v->data(), v->size());
    v = std::string_view(written_.data() + at, v->size());
    at += v->size();
  }
  for (size_t i = 0; i < n; ++i) stored_[i] = now_[i];
  rows_.Replace(row, stored_.data(), kUnknownTid);
}

void Cursor::Flush() { WriteHeld(-1); }

void Cursor::WriteHeld(int current) {
  Collect(current);
  if (held_.empty()) return;
  std::vector<RowChange> chunk;
  chunk.swap(held_);
  std::exception_ptr failure;
  const size_t written = writer_->WriteChunk(chunk, failure);
  Settle(chunk, written, failure, current);
}

void Cursor::Send(int current) {
  if (!pipelined_) {
    WriteHeld(current);
    return;
  }
  // Made while the chunk before is still being written.
  std::optional<JoinedChunk> joined;
  if (arrays_) joined.emplace(writer_->Join(held_));
  std::vector<RowChange> before;
  size_t written = 0;
  std::exception_ptr failure;
  const bool waited = Await(before, written, failure);
  if (waited && written < before.size()) Settle(before, written, failure, current);
  inFlight_.swap(held_);
  inFlightJoined_ = std::move(joined);
  inFlightFailure_ = nullptr;
  inFlightWritten_ = std::async(std::launch::async, [this] {
    return writer_->WriteChunk(inFlight_, inFlightFailure_, inFlightJoined_ ? &*inFlightJoined_ : nullptr);
  });
  // The rows of the chunk before are recorded as written while this one goes.
  if (waited && written == before.size()) Settle(before, written, nullptr, current);
}

bool Cursor::Await(std::vector<RowChange>& chunk, size_t& written, std::exception_ptr& failure) {
  if (!inFlightWritten_.valid()) return false;
  try {
    written = inFlightWritten_.get();
    failure = inFlightFailure_;
  } catch (...) {
    written = 0;
    failure = nullptr;  // one by one tells which row fails
  }
  chunk.swap(inFlight_);
  inFlight_.clear();
  inFlightJoined_.reset();
  return true;
}

void Cursor::Collect(int current) {
  std::vector<RowChange> chunk;
  size_t written = 0;
  std::exception_ptr failure;
  if (Await(chunk, written, failure)) Settle(chunk, written, failure, current);
}

void Cursor::Settle(const std::vector<RowChange>& chunk, size_t written, std::exception_ptr failure,
                    int current) {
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
  RowValues stored = At(change.index);
  std::copy(change.now.begin(), change.now.end(), stored.begin());
  // Its new version is elsewhere.
  rows_.Replace(static_cast<size_t>(change.index), stored, kUnknownTid);
}

// Called inside a catch block: rethrows the row's error, naming the row when
// it isn't the current call's. A row found changed is presented as stored from
// now on, so the next run carries on from it without overwriting the other
// user's values.
void Cursor::Failed(const RowChange& change, int current) {
  // The rows after it stay as they are: those held are not written.
  held_.clear();
  try {
    throw;
  } catch (EDBEngineError& e) {
    if (e.Category() == ErrorCategory::RecordChanged)
      if (std::optional<RowValues> stored = writer_->ReadStored(change)) {
        RowValues row = At(change.index);
        std::copy(stored->begin(), stored->end(), row.begin());
        rows_.Replace(static_cast<size_t>(change.index), row, kUnknownTid);
      }
    if (change.index != current) e.AtRow(change.index);
    throw;
  }
}

}  // namespace platform::data::odbc
