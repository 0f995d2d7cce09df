#pragma once
// A cursor over one table of an ODBC data source. Open reads the ordered,
// filtered rows (the row key, the presented columns and, on PostgreSQL, where
// each row is stored) in one read-only
// transaction, on PostgreSQL through a cursor of its own fetched in blocks (the
// driver would otherwise hold the whole result), into one compact RowStore.
//
// Value views a row's value in the RowStore.
//
// Writes are optimistic: LockRow takes no lock, and each row's UPDATE checks
// the presented values, so the lock comes with the write. By default WriteRow
// writes its row at once, every field that is not its key, changed or not,
// committed by itself. With batchWrites it holds a row whose values change (a
// row that needs none is neither locked nor written) and writes the held rows
// as one chunk, in one transaction, when the chunk is full or old enough;
// Flush writes what is left. A chunk that comes up short is rolled back and
// its rows written one by one, each committed, up to the failing row, whose
// error is the one a row written alone gives.
//
// Where chunks are joined into one statement, a full chunk is written by a
// thread of its own while the next one fills: the server's work on one chunk
// overlaps the client's on the next. At most one chunk is in flight; the next
// goes only once it has been written, so rows are written strictly in cursor
// order, and a chunk that fails stops the run before any later row is sent.
// Its failure is reported at the next write or Flush, naming its row.
//
// The row key is the primary key; a table without one is keyed by the
// presented columns' old values. Trailing blanks of CHAR(n) columns are the
// DBMS's padding, not data: they are dropped when read.

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/odbc/Catalog.h"
#include "platform/data/odbc/RowStore.h"
#include "platform/data/odbc/RowWriter.h"

namespace platform::data::odbc {

class Connection;

class Cursor : public DriverCursor {
 public:
  // Reads the table's rows; throws EDBEngineError when it can't.
  static std::unique_ptr<Cursor> Open(Connection& connection, const CursorRequest& request);
  ~Cursor() override;

  int RecordCount() const override { return static_cast<int>(rows_.Size()); }
  ValueView Value(int index, size_t field) const override;
  std::vector<FieldInfo> Fields() const override;
  void LockRow(int index) override;
  void WriteRow(int index, const ChangedFields& changes) override;
  void UnlockRow(int index) noexcept override;
  void Flush() override;
  // Every row written is committed by then: nothing is left to make durable.
  void Close() override {}

  // Rows a chunk holds at most, and how long its first row may wait.
  static constexpr size_t kChunkRows = 1000;
  static constexpr std::chrono::milliseconds kChunkAge{250};

 private:
  Cursor(Connection& connection, const CursorRequest& request);

  // The presented columns' values, then the key columns that are not presented.
  RowValues At(int index) const;
  std::vector<std::string> Key(const RowValues& stored) const;
  void Read(const std::string& select, const std::string& doing);
  std::string ColumnList(const std::vector<ColumnInfo>& columns) const;
  // Refuses a changed value longer than its column, before anything is written.
  void CheckLength(const ValueView* values, const ValueView* stored) const;
  // Writes the held rows, after the chunk in flight. `current`: the row of
  // the call, which the error names without AtRow; -1 for none.
  void WriteHeld(int current);
  // Hands the held rows to the writing thread, once the chunk before is written.
  void Send(int current);
  // Waits for the chunk in flight and settles it.
  void Collect(int current);
  // Waits for the chunk in flight: false when there is none.
  bool Await(std::vector<RowChange>& chunk, size_t& written, std::exception_ptr& failure);
  // The chunk's leading `written` rows are written; the rest one by one, or its failure thrown.
  void Settle(const std::vector<RowChange>& chunk, size_t written, std::exception_ptr failure,
              int current);
  // The chunk's rows from `from` on, one by one; throws the first failure.
  void WriteOneByOne(const std::vector<RowChange>& chunk, size_t from, int current);
  // Without batchWrites: the row written back whole and committed, now.
  void WriteNow(int index, const ChangedFields& changes);
  void Written(const RowChange& change);
  [[noreturn]] void Failed(const RowChange& change, int current);

  Connection& connection_;
  TableInfo table_;
  std::vector<std::string> fieldNames_;  // as the program names them
  std::vector<ColumnInfo> fields_;
  std::vector<ColumnInfo> keyColumns_;
  std::vector<int> keyField_;  // per key column: its index among the stored values
  std::vector<ColumnInfo> read_;  // the columns read per row: fields_, then keys not among them
  // On PostgreSQL each row's ctid when read, as its tag (see RowWriter::LocatesByTid).
  static constexpr size_t kTidBytes = 6;
  static constexpr size_t kTidTextBytes = 24;
  static constexpr uint8_t kUnknownTid[kTidBytes] = {};  // a row's place once it is rewritten
  bool byTid_ = false;
  bool batch_ = false;
  RowStore rows_{0};
  std::unique_ptr<RowWriter> writer_;
  size_t chunkRows_ = kChunkRows;
  std::vector<RowChange> held_;  // in cursor order
  std::chrono::steady_clock::time_point heldSince_;
  bool pipelined_ = false;
  bool arrays_ = false;  // the writer takes chunks as arrays, made beforehand
  // The chunk the writing thread has; only that thread touches the connection meanwhile.
  std::vector<RowChange> inFlight_;
  std::optional<JoinedChunk> inFlightJoined_;
  std::exception_ptr inFlightFailure_;
  std::future<size_t> inFlightWritten_;
  // WriteNow's row: its stored values (as read_), the values to store, its key, and the bytes written.
  std::vector<ValueView> stored_, now_, key_;
  std::vector<char> written_;
};

}  // namespace platform::data::odbc
