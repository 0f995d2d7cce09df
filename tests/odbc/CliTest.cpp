// ajustar-cgc-cli as a user starts it: Halvoren.ini with Tipo=MSSQL in the
// working directory, the alias in aliases.ini, the password in senhas.ini.

#include <gtest/gtest.h>

#include "adjust/AdjustmentRun.h"
#include "tests/odbc/SupplierTable.h"
#include "tests/support/Child.h"

namespace odbctest {
namespace {

// Runs the command-line program as a child process against a freshly filled supplier table, then
// judges it by exit code, output and what the table holds. SetUp builds the site, fills the table
// and writes the settings; a test changes the alias or password after that and before RunCli, so
// the child starts with the changed files.
class Cli : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::Read();
    // The skip returns from SetUp and gtest then leaves out the test body, so no test meets a null
    // site_ or db_.
    if (!server_) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
    site_ = std::make_unique<TestSite>(GetParam(), *server_);
    db_ = site_->Connect();
    CreateTable(*db_, GetParam(), kPrimaryKeyMixedCase, SuppliersBefore());
    site_->WriteSettings(site_->Settings());
  }

  std::optional<ServerEnvironment> server_;
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<OtherUser> db_;
};

TEST_P(Cli, CleansTheSupplierTable) {
  const testsupport::ProcessResult result = testsupport::RunCli(site_->dir());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Compares the first line alone; without a newline, find gives npos and substr takes the whole
  // output.
  EXPECT_EQ(result.out.substr(0, result.out.find('\n')), kCompletionMessage);
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), SuppliersAfter());
}

INSTANTIATE_TEST_SUITE_P(Drivers, Cli, ::testing::Values(Backend::PostgreSQL, Backend::SQLite),
                         [](const auto& p) {
                           return std::string(p.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

// A suite of its own, so that these tests run on PostgreSQL only while sharing Cli's SetUp.
class CliPostgres : public Cli {};

TEST_P(CliPostgres, ARefusedLoginExitsWithTheServersWordsAndNoPassword) {
  const std::string password = "not-the-secret-4711";
  site_->WritePassword(password);
  const testsupport::ProcessResult result = testsupport::RunCli(site_->dir());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Cannot connect to ODBC data source '" + site_->dsn() + "'"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("password authentication failed"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find(password), std::string::npos) << result.err;
  // db_ connected in SetUp, before the wrong password was written, so it can still read the table.
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), SuppliersBefore());
}

TEST_P(CliPostgres, AnUnknownDataSourceExitsNamingIt) {
  site_->WriteAlias("nosuch_dsn");
  const testsupport::ProcessResult result = testsupport::RunCli(site_->dir());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("Cannot connect to ODBC data source 'nosuch_dsn'"), std::string::npos)
      << result.err;
  // IM002 is ODBC's SQLSTATE for a data source name that isn't found.
  EXPECT_NE(result.err.find("[IM002]"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Drivers, CliPostgres, ::testing::Values(Backend::PostgreSQL),
                         [](const auto&) { return std::string("PostgreSQL"); });

}  // namespace
}  // namespace odbctest
