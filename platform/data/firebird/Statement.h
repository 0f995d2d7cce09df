#pragma once
// One prepared SQL statement (dialect 3) of an attachment, with bound
// parameters only: no value ever becomes part of the SQL text.

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"

namespace platform::data::firebird {

// A parameter or column value as the client library carries it.
struct SqlValue {
  short type = SQL_TEXT;  // without the nullable bit
  short subType = 0;
  short scale = 0;
  bool null = true;
  std::string data;  // the value's bytes; SQL_VARYING without its length word
};

// Text bound as CHAR of its own length: the server converts it to the column's type.
SqlValue TextValue(const FieldValue& value);
// Stored text as the engine presents it: CHAR values without their padding blanks.
FieldValue PresentedText(const SqlValue& value);

class Statement {
 public:
  // `words` says what the statement is for, in its errors.
  Statement(isc_db_handle* db, isc_tr_handle* tr, const std::string& sql, std::string words);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Runs it in `tr`. A SELECT's rows are then read with Fetch.
  void Execute(isc_tr_handle* tr, const std::vector<SqlValue>& params);
  // The next row's columns; false after the last. The open cursor is closed then.
  bool Fetch(std::vector<SqlValue>& row);
  void CloseCursor() noexcept;
  // The bytes column `i` of the result may take, as the server sends it.
  size_t ColumnBytes(int i) const;
  // Runs a statement of at most one row in one round trip: a singleton SELECT or
  // an UPDATE ... RETURNING. Its last column must be one no row holds NULL (a
  // key); false when there was no row. `row` then keeps what it held.
  bool ExecuteSingleton(isc_tr_handle* tr, const std::vector<SqlValue>& params,
                        std::vector<SqlValue>& row);

 private:
  struct Descriptor;
  void Bind(const std::vector<SqlValue>& params);
  void ReadOutput(std::vector<SqlValue>& row) const;
  [[noreturn]] void Fail(const ISC_STATUS* status) const;

  // Dropped with the object, also when the constructor fails half-way.
  struct Handle {
    isc_stmt_handle value = 0;
    Handle() = default;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle();
  };

  Handle handle_;
  std::string words_;
  std::unique_ptr<Descriptor> in_;
  std::unique_ptr<Descriptor> out_;
  bool cursorOpen_ = false;
};

}  // namespace platform::data::firebird
