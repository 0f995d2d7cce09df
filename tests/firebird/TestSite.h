#pragma once
// Where one Firebird test runs: a database of its own on the test server,
// dropped at the end, a private configuration folder holding the alias
// "Duromi" (DRIVER=INTERBASE) and senhas.ini, and a working directory for
// Halvoren.ini.
//
// The server comes from tools/testenv/firebird.sh through the environment
// (AJC_FB_PORT, AJC_FB_PASSWORD, AJC_FB_DIR); without it the tests are skipped.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adjust/AdjustmentRun.h"
#include "connection/ConnectionSettings.h"
#include "tests/firebird/OtherUser.h"
#include "tests/support/Supplier.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"

namespace fbtest {

struct Server {
  std::string host, port, password, dir;
  // Empty when the test server's variables are not set.
  static std::optional<Server> FromEnvironment();
  // Read from a STATEDIR/env that firebird.sh wrote.
  static Server FromEnvFile(const std::string& file);
  std::string Database(const std::string& file) const;  // "host/port:dir/file"
};

// The supplier table's columns; `key` is appended as a table constraint.
struct TableShape {
  bool upperCase = false;  // unquoted names: CAD_FORNECEDORES, FORNECEDOR, ...
  std::string key;         // "", "FORNECEDOR" or "ID" (an INTEGER column of its own)
  std::string cgcType = "VARCHAR(20)";
  std::string fornecedorType = "CHAR(3)";
};

using testsupport::Supplier;

class TestSite {
 public:
  explicit TestSite(const Server& server, const std::string& charset = "NONE");
  // Drops the database: every connection to it must be closed by then.
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  const Server& server() const { return server_; }
  const std::string& dir() const { return work_.dir(); }
  const testsupport::WorkDir& work() const { return work_; }
  const std::string& database() const { return database_; }
  std::unique_ptr<OtherUser> Connect() const;

  void CreateTable(const TableShape& shape, const std::vector<Supplier>& rows);
  // Every row by supplier code.
  std::vector<Supplier> Rows();

  // The alias "Duromi": lock time-out, and CHARSET when given.
  void WriteAlias(int lockTimeoutSeconds = 1, const std::string& charset = "") const;
  void WritePassword(const std::string& password) const;
  // Halvoren.ini in dir(), for the command-line program.
  void WriteSettings(const ConnectionSettings& settings) const;
  // What a user of this site has: kind Interbase, Caminho naming this database.
  ConnectionSettings Settings() const;

 private:
  Server server_;
  testsupport::WorkDir work_;
  std::string database_;
  TableShape shape_;
  std::unique_ptr<testsupport::ScopedEnv> configHome_;
};

// Drops a test database; every connection to it must be closed.
void DropDatabase(const std::string& database, const std::string& password);

// The run through the engine, as the window's button starts it, after the
// connection set-up of the settings.
RunSummary RunThroughEngine(const ConnectionSettings& settings, bool batchWrites = false);

// Whether another attachment is running a write of a run (an UPDATE or a block),
// waiting for a row); not `monitor`'s own query, whose text names it too.
bool AnotherAttachmentIsWriting(OtherUser& monitor);

}  // namespace fbtest
