#pragma once
// A cursor over one table of an ODBC data source. Open reads the ordered,
// filtered rows (the row key and the presented columns) in one read-only
// transaction. Each row's lock and write then run in a transaction of their
// own: LockRow locks the row and checks it still holds the presented values;
// WriteRow updates the changed columns where the row still holds them, and commits.
//
// The row key is the primary key; a table without one is keyed by the
// presented columns' old values. Trailing blanks of CHAR(n) columns are the
// DBMS's padding, not data: they are dropped when read.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/odbc/Catalog.h"
#include "platform/data/odbc/Statement.h"

namespace platform::data::odbc {

class Session;

class Cursor : public DriverCursor {
 public:
  Cursor(Session& session, const CursorRequest& request);
  ~Cursor() override;

  int RecordCount() const override { return static_cast<int>(rows_.size()); }
  RowValues ReadRow(int index) const override;
  void LockRow(int index) override;
  void WriteRow(int index, const RowValues& values) override;
  void UnlockRow(int index) noexcept override;

 private:
  struct Row {
    RowValues values;               // the presented columns
    std::vector<std::string> key;   // the primary key's values, when there is one
  };

  const Row& At(int index) const;
  Row& At(int index);
  FieldValue Stored(const ColumnInfo& column, FieldValue value) const;
  std::string ColumnList(const std::vector<ColumnInfo>& columns) const;
  // "k1 = ? AND ..." for the row's key, with its parameters appended.
  std::string KeyCondition(const Row& row, std::vector<Parameter>& parameters) const;
  // "c1 = ? AND c2 IS NULL ..." for the presented values.
  std::string OldValueCondition(const RowValues& values,
                                std::vector<Parameter>& parameters) const;
  std::string RowCondition(const Row& row, std::vector<Parameter>& parameters) const;
  void CheckLength(const RowValues& values, const Row& row) const;
  [[noreturn]] void ThrowNotOneRow(long long count) const;
  // The statement for `sql`, prepared the first time it is asked for: a row's
  // lock and write then cost the server no parsing.
  Statement& Prepared(const std::string& sql, const std::string& doing);

  Session& session_;
  TableInfo table_;
  std::string tableSql_;
  std::vector<std::string> fieldNames_;  // as the program names them
  std::vector<ColumnInfo> fields_;
  std::vector<ColumnInfo> keyColumns_;
  std::vector<int> keyField_;  // per key column: its index in fields_, or -1
  std::vector<Row> rows_;
  int locked_ = -1;
  std::map<std::string, std::unique_ptr<Statement>> prepared_;
};

}  // namespace platform::data::odbc
