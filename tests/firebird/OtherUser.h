#pragma once
// Another user's connection to a test database, through the ISC API: makes
// databases and tables, reads rows back as the bytes stored, and holds a
// transaction open the way a second program would.

#include <ibase.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/firebird/Transaction.h"

namespace fbtest {

using platform::data::FieldValue;
using platform::data::RowValues;

class OtherUser {
 public:
  // database: "host/port:path". Connection character set NONE: bytes as stored.
  OtherUser(const std::string& database, const std::string& password);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  // A new database with that default character set, forced writes off.
  static void CreateDatabase(const std::string& database, const std::string& password,
                             const std::string& charset);

  // In a transaction of its own, committed.
  void Exec(const std::string& sql, const std::vector<FieldValue>& params = {});
  // Every row, as text; CHAR values without their padding blanks.
  std::vector<RowValues> Query(const std::string& sql);

  // A transaction left open until Rollback (or the session ends).
  void Begin();
  void ExecHeld(const std::string& sql, const std::vector<FieldValue>& params = {});
  void Rollback();
  void Commit();

 private:
  isc_db_handle db_ = 0;
  std::unique_ptr<platform::data::firebird::Transaction> held_;
};

}  // namespace fbtest
