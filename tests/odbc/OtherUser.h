#pragma once
// A plain ODBC connection for the tests: sets tables up, reads them back, and
// plays the other user who holds locks and changes rows. It does not use the
// engine's driver code.

#include <optional>
#include <string>
#include <vector>

namespace odbctest {

using Rows = std::vector<std::vector<std::optional<std::string>>>;

class OtherUser {
 public:
  OtherUser(const std::string& dsn, const std::string& user, const std::string& password);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  void Exec(const std::string& sql);
  Rows Query(const std::string& sql);
  // A transaction held open until Commit or Rollback.
  void Begin();
  void Commit();
  void Rollback();

 private:
  void* env_ = nullptr;
  void* dbc_ = nullptr;
};

}  // namespace odbctest
