/*
 * Sets up where one test runs: data sources in an odbc.ini, the engine's alias and password, and
 * on PostgreSQL a database of its own. The constructor writes the ini and points the environment
 * at it before it connects as admin, since the driver manager looks the names up there. The
 * destructor drops that database through the same admin data source and then removes the ini.
 * RunThroughEngine takes settings such as a site hands out and runs the adjustment through the
 * engine's own components.
 */
#include "tests/odbc/TestSite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"

namespace odbctest {

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A database name of the running test's own, so tests can run side by side.
std::string DatabaseName() {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "ajc_";
  for (const char c : std::string(test->test_suite_name()) + "_" + test->name())
    name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
  // Lower-case letters, digits and underscores need no quoting in SQL. Cut to 50 characters, then
  // given "_" and a process id of up to 7 digits, the name has at most 58, below PostgreSQL's
  // limit of 63. Cases of one long-named test can share the cut part.
  return name.substr(0, 50) + "_" + std::to_string(getpid());
}

}  // namespace

std::optional<ServerEnvironment> ServerEnvironment::Read() {
  if (Env("AJC_PG_PORT").empty() || Env("ODBCSYSINI").empty()) return std::nullopt;
  // Positional: the order must follow the members of ServerEnvironment.
  return ServerEnvironment{Env("AJC_PG_PORT"),         Env("AJC_PG_USER"),
                           Env("AJC_PG_PASSWORD"),     Env("AJC_PG_DSN"),
                           Env("AJC_PG_ODBC_DRIVER"),  Env("AJC_SQLITE_ODBC_DRIVER"),
                           Env("AJC_PG_SCRIPT")};
}

TestSite::TestSite(Backend backend, const ServerEnvironment& server, const std::string& port)
    : backend_(backend), server_(server), port_(port.empty() ? server.port : port) {
  static int sites = 0;
  ++sites;
  dsn_ = "fornecedores_" + std::to_string(sites);
  adminDsn_ = "admin_" + std::to_string(sites);
  if (backend_ == Backend::PostgreSQL) database_ = DatabaseName();
  WriteDataSources();
  odbcIni_ = std::make_unique<testsupport::ScopedEnv>("ODBCINI", OdbcIni());
  configHome_ = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", work_.ConfigHome());
  if (backend_ == Backend::PostgreSQL) {
    // CREATE DATABASE needs a connection to some other database and can't run inside a
    // transaction, so this one goes to "postgres" and stays in autocommit.
    OtherUser admin(adminDsn_, server_.user, server_.password);
    admin.Exec("DROP DATABASE IF EXISTS " + database_);
    admin.Exec("CREATE DATABASE " + database_);
  }
  WriteAlias(dsn_);
  WritePassword(server_.password);
}

std::string TestSite::OdbcIni() { return "/tmp/ajc-odbc-" + std::to_string(getpid()) + ".ini"; }

void TestSite::WriteDataSources(bool windows1252) const {
  std::string ini;
  if (backend_ == Backend::PostgreSQL) {
    for (const auto& [dsn, database] :
         {std::pair<std::string, std::string>{dsn_, database_}, {adminDsn_, "postgres"}})
      ini += "[" + dsn + "]\nDriver=" + server_.postgresDriver +
             "\nServername=127.0.0.1\nPort=" + port_ + "\nDatabase=" + database +
             "\nProtocol=7.4-1\n" +
             (windows1252 ? "ConnSettings=SET client_encoding TO 'WIN1252'\n" : "") + "\n";
  } else {
    ini += "[" + dsn_ + "]\nDriver=" + server_.sqliteDriver + "\nDatabase=" + dir() +
           "/fornecedores.sqlite\n"
           // SQLite's driver waits this long for a lock (ms): the alias's LOCK TIMEOUT.
           "Timeout=1000\n";
  }
  testsupport::WriteFile(OdbcIni(), ini);
}

TestSite::~TestSite() {
  // A guard, so the ini goes on the early return too, and on PostgreSQL only after the admin
  // connection has used it.
  struct RemoveIni {
    ~RemoveIni() { std::remove(OdbcIni().c_str()); }
  } removeIni;
  if (backend_ != Backend::PostgreSQL) return;
  try {
    OtherUser admin(adminDsn_, server_.user, server_.password);
    // FORCE ends connections still open to the database, which would otherwise make the drop fail.
    admin.Exec("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
  } catch (const std::exception&) {
    // the server this test stopped takes its databases with it
  }
}

std::unique_ptr<OtherUser> TestSite::Connect() const {
  return std::make_unique<OtherUser>(dsn_, server_.user, server_.password);
}

void TestSite::WriteAlias(const std::string& dsn, int lockTimeoutSeconds) const {
  work_.WriteAliases("[Fornecedores]\nDRIVER=MSSQL\nODBC DSN=" + dsn + "\nLOCK TIMEOUT=" +
                     std::to_string(lockTimeoutSeconds) + "\n");
}

void TestSite::WritePassword(const std::string& password) const {
  work_.WritePasswords({{"MSSQL", password}});
}

void TestSite::WriteSettings(const ConnectionSettings& s) const {
  work_.WriteSettings({s.Tipo, s.Caminho, s.UsuarioBD, s.SenhaBD});
}

ConnectionSettings TestSite::Settings() const {
  return ConnectionSettings{"MSSQL", "Sim", server_.user, "Fornecedores"};
}

RunSummary RunThroughEngine(const ConnectionSettings& settings) {
  SupplierComponents components;
  ApplyConnectionSettings(components.Database1, settings);
  components.Database1.SetConnected(true);
  return RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor, components.TFornecedoresCGC,
                       components.TFornecedoresTipo);
}

std::optional<std::string> Unpadded(std::optional<std::string> value) {
  // "J  " has its last non-blank at 0 and is cut to "J". For blanks alone npos + 1 wraps to 0,
  // leaving an empty string, not NULL.
  if (value) value->erase(value->find_last_not_of(' ') + 1);
  return value;
}

}  // namespace odbctest
