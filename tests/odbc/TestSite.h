#pragma once
// Where one ODBC test runs: a database of its own (a fresh PostgreSQL database
// on the test server, or a fresh SQLite file), the data source "fornecedores"
// in a private odbc.ini, and a private configuration folder holding the alias
// "Fornecedores" (DRIVER=MSSQL) and senhas.ini.
//
// The test server comes from tools/testenv/postgres.sh through the environment
// (ODBCSYSINI, AJC_PG_PORT, ...); without it the tests are skipped.

#include <memory>
#include <optional>
#include <string>

#include "adjust/AdjustmentRun.h"
#include "connection/ConnectionSettings.h"
#include "tests/odbc/OtherUser.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkDir.h"

namespace odbctest {

enum class Backend { PostgreSQL, SQLite };

struct ServerEnvironment {
  std::string port, user, password, adminDsn, postgresDriver, sqliteDriver, script;
  // Empty when the test server's variables are not set.
  static std::optional<ServerEnvironment> Read();
};

class TestSite {
 public:
  TestSite(Backend backend, const ServerEnvironment& server, const std::string& port = {});
  ~TestSite();

  Backend backend() const { return backend_; }
  const std::string& dir() const { return work_.dir(); }
  const testsupport::WorkDir& work() const { return work_; }
  const ServerEnvironment& server() const { return server_; }
  // The data source of this site's database.
  const std::string& dsn() const { return dsn_; }
  // A new connection to this test's database, as another user of it would hold.
  std::unique_ptr<OtherUser> Connect() const;

  // odbc.ini with this site's data sources; on PostgreSQL, in Windows-1252
  // unless told otherwise. unixODBC reads a process's file once: what is
  // written after the first connection is for the programs this test starts.
  void WriteDataSources(bool windows1252 = true) const;

  // The alias "Fornecedores": DSN and lock time-out.
  void WriteAlias(const std::string& dsn, int lockTimeoutSeconds = 1) const;
  void WritePassword(const std::string& password) const;
  // Halvoren.ini in dir(), for the command-line program.
  void WriteSettings(const ConnectionSettings& settings) const;
  // The settings a user of this site has: MSSQL, alias Fornecedores, the password sent.
  ConnectionSettings Settings() const;

 private:
  Backend backend_;
  ServerEnvironment server_;
  std::string port_;
  testsupport::WorkDir work_;
  std::string database_;
  std::string dsn_, adminDsn_;
  std::unique_ptr<testsupport::ScopedEnv> odbcIni_, configHome_;

  // One file per process, as unixODBC caches what it read there, and data
  // source names new to each site.
  static std::string OdbcIni();
};

// The run through the engine, as the window's button starts it, after the
// connection set-up of the settings.
RunSummary RunThroughEngine(const ConnectionSettings& settings);


// Stored text without the blanks CHAR(n) pads it with.
std::optional<std::string> Unpadded(std::optional<std::string> value);

}  // namespace odbctest
