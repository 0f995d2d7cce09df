#pragma once
// A supplier table on one back-end, set up for ajustar-cgc-cli: the table
// holds `before` after each Reset, Halvoren.ini and the configuration folder
// point the program at it, and Rows reads it back by supplier code with a
// reader that is not the program's.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/reliability/Suppliers.h"

namespace reliability {

class Site {
 public:
  virtual ~Site() = default;
  virtual const char* Name() const = 0;
  // Where the program runs: Halvoren.ini is here.
  virtual std::string WorkDir() const = 0;
  // The environment the program needs beyond this process's own.
  virtual std::vector<std::pair<std::string, std::string>> Env() const { return {}; }
  // The table back to `before`.
  virtual void Reset() = 0;
  // Every row, by supplier code, read without the program's code. Fails the
  // test (ADD_FAILURE) when the table doesn't read cleanly.
  virtual std::vector<Supplier> Rows() = 0;
  // The back-end's own check of its files, where it has one; "" when clean.
  virtual std::string Validate() { return ""; }
  // The table's file, for the file-based back-end; "" for servers.
  virtual std::string TableFile() const { return ""; }
  // After a private server was started again, where it may have moved.
  virtual void ServerRestarted() {}
  // Another user's open transaction holding that row's lock, until ReleaseRow.
  virtual void HoldRow(const std::string& fornecedor) = 0;
  virtual void ReleaseRow() = 0;

  const std::vector<Supplier>& before() const { return before_; }

 protected:
  explicit Site(std::vector<Supplier> before) : before_(std::move(before)) {}
  std::vector<Supplier> before_;  // by supplier code
};

// A directory of Paradox tables; the table written with our table writer, read
// back with pxlib and, separately, with our own reader. The table and
// Halvoren.ini go to `tableDir` when given, else to a private directory.
std::unique_ptr<Site> MakeParadoxSite(const std::vector<Supplier>& rows,
                                      const std::string& tableDir = "");
// A database of its own on the Firebird test server, or on the private server
// whose firebird.sh env file is given; nullptr when there is none.
std::unique_ptr<Site> MakeFirebirdSite(const std::vector<Supplier>& rows, int lockTimeout = 5,
                                       const std::string& envFile = "");
// A database of its own on the PostgreSQL test server (or the one on `port`),
// through psqlODBC; nullptr when there is none. With `tablespaceDir` (an empty
// directory the server's user owns), the supplier table is stored there.
std::unique_ptr<Site> MakePostgresSite(const std::vector<Supplier>& rows, int lockTimeout = 5,
                                       const std::string& port = "",
                                       const std::string& tablespaceDir = "");

// The rows in supplier-code order.
std::vector<Supplier> ByCode(std::vector<Supplier> rows);

}  // namespace reliability
