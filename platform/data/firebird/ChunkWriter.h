#pragma once
// Writes held rows of one table out in chunks. The rows go many per round trip:
// an EXECUTE BLOCK of one optimistic UPDATE per row, whose WHERE checks that the
// row still holds, byte for byte, the values the cursor presented. Each shape
// of block (its row count and the fields it sets) is prepared once. The row's
// lock comes with its write, waited for at most the lock time-out. A chunk
// commits together, bounded by its row count and by the time its locks are held,
// so another user waits a fraction of a second at most.
//
// A chunk that comes up short (a row changed, locked or refused) is rolled back
// and replayed row by row, each row with its own UPDATE, up to the failing row:
// the rows before it are committed and the error is the one that row's own
// UPDATE gives.

#include <ibase.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/firebird/Catalog.h"
#include "platform/data/firebird/Statement.h"
#include "platform/data/firebird/Transaction.h"

namespace platform::data::firebird {

// Where the rows go: the table, its presented columns, and how a row is found.
struct WriteTarget {
  std::string table;                // as the catalog spells it
  std::vector<ColumnInfo> fields;       // the presented columns, in the cursor's order
  std::vector<std::string> keyColumns;  // the primary key; empty: the row's RDB$DB_KEY
};

struct HeldRow {
  int index = 0;                  // the cursor's row
  std::vector<SqlValue> locator;  // the key's values, or the row's RDB$DB_KEY
  RowValues presented;            // what the cursor presented: the stored row must hold it
  RowValues values;               // the new values
  std::vector<bool> changed;      // per field: written
};

struct ChunkLimits {
  size_t blockRows = 100;  // rows per round trip
  size_t chunkRows = 2000;  // rows per commit
  std::chrono::milliseconds lockTime{200};  // then the chunk commits, whatever its count
};

class ChunkWriter {
 public:
  ChunkWriter(isc_db_handle* db, WriteTarget target, int lockTimeoutSeconds,
              ChunkLimits limits = {});
  ~ChunkWriter();
  ChunkWriter(const ChunkWriter&) = delete;
  ChunkWriter& operator=(const ChunkWriter&) = delete;

  const ChunkLimits& Limits() const { return limits_; }
  // Writes `rows` in their order and commits them. When a row fails, the rows
  // before it are committed, it and the later ones are not, and its error is
  // thrown naming it (EDBEngineError::AtRow).
  void Write(const std::vector<HeldRow>& rows);
  // Writes one row with its own UPDATE, committed by the server as it
  // succeeds. The error is the row's own, not naming it.
  void WriteOne(const HeldRow& row);
  // Ends the transaction the rows written alone went in. May fail.
  void EndAlone();

 private:
  // The rows [from, from + count) in one EXECUTE BLOCK; how many it wrote
  // before the first that came up short.
  size_t WriteBlock(isc_tr_handle* tr, const std::vector<HeldRow>& rows, size_t from,
                    size_t count);
  // The row's own optimistic UPDATE, in `tr`.
  void Update(isc_tr_handle* tr, const HeldRow& row);
  // The rows [from, to) one by one in a transaction of their own, committed up
  // to the first that fails, whose error is thrown.
  void Replay(const std::vector<HeldRow>& rows, size_t from, size_t to, int lockTimeoutSeconds);
  // How many rows from `from` fit in one block's message and text.
  size_t BlockRows(const std::vector<HeldRow>& rows, size_t from, size_t wanted) const;

  // The EXECUTE BLOCK text of `count` rows that set the `written` fields.
  std::string BlockSql(size_t count, const std::vector<bool>& written) const;
  // Which part of the primary key presented field `field` is; -1: none.
  int KeyPartOf(size_t field) const;
  std::string LocatorCondition(const std::string& param) const;
  std::string OldValueCondition(size_t field, const std::string& param) const;
  std::string FieldType(size_t field) const;  // TYPE OF COLUMN "table"."field"
  Statement& Prepared(const std::string& sql, isc_tr_handle* tr, const char* words);

  isc_db_handle* db_;
  WriteTarget target_;
  int lockTimeoutSeconds_;
  ChunkLimits limits_;
  std::map<std::string, std::unique_ptr<Statement>> statements_;  // by text: the replay's
  std::map<std::string, std::unique_ptr<Statement>> blocks_;      // by shape: rows, fields set
  std::vector<SqlValue> params_;  // a block's parameters, their buffers kept for the next
  std::optional<Transaction> alone_;  // WriteOne's, autocommitting
};

}  // namespace platform::data::firebird
