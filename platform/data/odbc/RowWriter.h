#pragma once
// Writes changed rows of one table, each checked against the values the cursor
// presented: the UPDATE's WHERE holds the old values, so the row's lock comes
// with its write and a row changed by someone else is not touched.
//
// A chunk of rows goes in one transaction:
//   PostgreSQL (keyed tables)  one UPDATE joined to the chunk's values, one
//       array per column, unnested; a column some rows leave alone keeps its
//       stored value there. Rows are found where they were when read (their
//       ctid), and their key and old values checked as well: a row updated
//       since, or moved by VACUUM FULL or CLUSTER, is not there any more and
//       its chunk comes up short. A chunk holding a row written earlier in
//       the run (so elsewhere now) goes by key alone. Each row's key is
//       unique, so the row count tells whether every row was written.
//   SQL Server (keyed tables)  one UPDATE per set of changed columns, joined to
//       a VALUES list, reporting the rows it updated (OUTPUT).
//   Rows another connection holds are not waited for (PostgreSQL: the chunk's
//   lock_timeout is 10 ms; SQL Server: READPAST skips them): such a chunk comes
//   up short at once.
//   anything else, or a table without a key  one UPDATE per row.
// A chunk is committed only when every row of it was written as presented.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/odbc/Catalog.h"
#include "platform/data/odbc/Statement.h"

namespace platform::data::odbc {

class Connection;

struct RowChange {
  int index = 0;                 // the cursor row
  RowValues old;                 // the presented values
  std::vector<std::string> key;  // the primary key's values; empty without a key
  RowValues now;                 // the values to store
  uint64_t tid = 0;              // where the row was when read (see RowWriter::LocatesByTid); 0: unknown
};

// A chunk's rows as the parameters of PostgreSQL's joined UPDATE, made
// without the connection (so while another chunk is being written).
struct JoinedChunk {
  enum class Writes : char { None, Some, All };
  std::vector<Writes> fields;  // per field: how many of the rows write it
  std::vector<Parameter> arrays;
  size_t rows = 0;
  bool byTid = false;  // the rows are found where they were when read
};

class RowWriter {
 public:
  RowWriter(Connection& connection, std::string tableName, std::string tableSql,
            std::vector<ColumnInfo> fields, std::vector<ColumnInfo> keyColumns);

  // The most rows one chunk may hold on this DBMS.
  size_t MaxChunkRows() const { return maxChunkRows_; }
  // Whether a chunk's rows go as one statement.
  bool JoinsChunks() const;
  // Whether that statement takes the chunk as arrays (see Join).
  bool JoinsArrays() const;
  JoinedChunk Join(const std::vector<RowChange>& chunk) const;
  // Whether a chunk finds its rows where they were when read (PostgreSQL's
  // ctid: block << 16 | offset), so the cursor must read that with each row.
  bool LocatesByTid() const { return byTid_; }

  // Writes the chunk and commits. Returns how many of its leading rows are now
  // written and committed: all of them, or fewer when the chunk came up short.
  // Then `failure` is the error of the first row not written when it is known,
  // else null (the rows from there on must be written one by one to find it).
  // `joined`: the chunk's arrays when made beforehand, else null.
  size_t WriteChunk(const std::vector<RowChange>& chunk, std::exception_ptr& failure,
                    const JoinedChunk* joined = nullptr);

  // Writes one row in a transaction of its own, committed; on failure rolled
  // back, with the row's own error.
  void WriteOne(const RowChange& change);
  // Writes one row back whole, every field that is not its key, changed or
  // not, and commits it: on a keyed table one UPDATE that commits itself
  // (autocommit, switched on for the rest of the cursor), else as WriteOne.
  // `old`: the presented values; `key`: the primary key's values; `now`: the
  // values to store. Throws the row's own error.
  void WriteAlone(const ValueView* old, const ValueView* key, const ValueView* now);
  // Back to transactions, after WriteAlone switched autocommit on. Never throws.
  void EndAlone() noexcept;

  // The presented columns as stored now in the row with this key; none for a
  // table without a key or when no single row has it.
  std::optional<RowValues> ReadStored(const RowChange& change);

 private:
  size_t WriteOneByOne(const std::vector<RowChange>& chunk, std::exception_ptr& failure);
  bool WriteJoined(const std::vector<RowChange>& chunk);
  bool WriteArrays(const JoinedChunk& joined);
  std::string ArrayUpdate(const std::vector<JoinedChunk::Writes>& fields, bool byTid) const;
  // A presented key column's old value is its key value, checked by the join
  // with the same operator: it goes once.
  bool IsKey(size_t field) const { return presentedKey_[field]; }
  // Executes the row's UPDATE in the open transaction; throws unless it touched exactly one row.
  // `whole`: every field that is not a key column is set, changed or not.
  void Update(const RowChange& change, bool whole = false);
  std::string JoinedUpdate(const std::vector<bool>& written, size_t rows) const;
  std::string OldValueCondition(const std::string& column, const std::string& value) const;
  [[noreturn]] void ThrowNotOneRow(long long count) const;
  Statement& Prepared(const std::string& sql, const std::string& doing);
  // WriteAlone's UPDATE for a keyed table whose presented values are NULL
  // where `nullOld` says, made once.
  Statement& AloneUpdate(const std::vector<bool>& nullOld);

  Connection& connection_;
  std::string tableName_, tableSql_;
  std::vector<ColumnInfo> fields_, keyColumns_;
  std::string writeDoing_;  // what a row's failing write was doing
  size_t maxChunkRows_ = 1;
  std::vector<bool> presentedKey_;  // per field
  bool joinRefused_ = false;
  bool autocommit_ = false;
  bool byTid_ = false;
  std::map<std::string, std::unique_ptr<Statement>> prepared_;
  std::unique_ptr<Statement> joined_;
  std::vector<std::pair<std::vector<bool>, Statement*>> alone_;  // per NULL pattern of the old values
  std::vector<bool> nullOld_;
  std::vector<ParameterView> aloneParameters_;
};

}  // namespace platform::data::odbc
