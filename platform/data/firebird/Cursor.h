#pragma once
// A cursor over one Firebird table. Open reads the ordered, filtered rows (their
// row key and the presented columns) in a read-only snapshot transaction.
// Row key: the primary key; without one, the row's RDB$DB_KEY, with the
// presented columns' old values checked as for every row.
//
// Value views a row's cell in the RowStore. LockRow takes no lock: the lock
// comes with the write. By default WriteRow writes the row at once with its
// own UPDATE, every field that is not its key, changed or not, and commits it. With batchWrites it holds a row that
// changes and writes the held rows out in chunks (ChunkWriter) once enough
// are held; Flush writes out the rest; a row whose values are the presented
// ones is neither locked nor written. A row found changed is read again, and
// from then on presented as stored (a row deleted meanwhile: as holding no
// values, and refused if written).
//
// The rows are kept in a RowStore: fixed cells, no allocation per row.
//
// CHAR values are presented without their padding blanks, as Firebird compares
// them anyway.

#include <ibase.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"
#include "platform/data/firebird/Catalog.h"
#include "platform/data/firebird/ChunkWriter.h"
#include "platform/data/firebird/RowStore.h"

namespace platform::data::firebird {

struct CursorOptions {
  int lockTimeoutSeconds = kDefaultLockTimeoutSeconds;
  std::string connectionCharset = "NONE";
  bool batchWrites = false;  // CursorRequest::batchWrites
};

class Cursor : public DriverCursor {
 public:
  static std::unique_ptr<Cursor> Open(isc_db_handle* db, const CursorOptions& options,
                                      const CursorRequest& request);
  ~Cursor() override;

  int RecordCount() const override { return static_cast<int>(rows_->Count()); }
  ValueView Value(int index, size_t field) const override;
  std::vector<FieldInfo> Fields() const override;
  void LockRow(int index) override { RowAt(index); }
  void WriteRow(int index, const ChangedFields& changes) override;
  void UnlockRow(int) noexcept override {}
  void Flush() override;
  void Close() override;
  std::string Encoding() const override { return encoding_; }

 private:
  // One part of the primary key: a presented column, or one read only as the key.
  struct KeyPart {
    std::string column;
    int field = -1;  // index into the presented values; -1: read only as the key
  };

  Cursor(isc_db_handle* db, const CursorOptions& options, const CursorRequest& request);
  // The row's index in rows_, once checked.
  size_t RowAt(int index) const;
  // Row `row` as presented; its key's values (or RDB$DB_KEY); its presented values set.
  RowValues Values(size_t row) const;
  std::vector<SqlValue> Locator(size_t row) const;
  void SetValues(size_t row, const RowValues& values);
  size_t CharacterCount(const std::string& text, const ColumnInfo& column) const;
  // Refused before anything of the row is written: a value too long, a field never written.
  void CheckWritable(const RowValues& values, const std::vector<bool>& changed) const;
  // Writes out the held rows. `current`: the row of the calling WriteRow, not
  // named in its own error; -1 for none.
  void WriteHeld(int current);
  // Without batchWrites: the row written and committed by itself, now.
  void WriteNow(int index, size_t row, RowValues presented, const RowValues& values,
                std::vector<bool> changed);
  bool IsKeyField(size_t field) const;
  // The row as stored now, presented from here on.
  void Refresh(size_t row);

  isc_db_handle* db_;
  CursorOptions options_;
  TableInfo table_;
  std::vector<ColumnInfo> fields_;  // the presented columns, in the request's order
  std::vector<std::string> requestedNames_;
  std::vector<KeyPart> key_;
  // Per row: the presented values, then the key's values read only as the key
  // (or RDB$DB_KEY), whose types are those of keyTypes_.
  std::unique_ptr<RowStore> rows_;
  std::vector<SqlValue> keyTypes_;
  std::vector<HeldRow> held_;
  std::chrono::steady_clock::time_point heldSince_;
  std::unique_ptr<ChunkWriter> writer_;
  std::string encoding_ = "CP1252";
};

}  // namespace platform::data::firebird
