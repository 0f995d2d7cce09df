// The MSSQL kind through psqlODBC and a private PostgreSQL server, through the
// engine: connection set-up, TTable, the adjustment run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/data/Errors.h"
#include "tests/odbc/SupplierTable.h"

namespace odbctest {
namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

// Gives each test a fresh database and one connection to it, db_, for set-up and read-back. The
// skip in SetUp keeps the test body from running, so tests can dereference server_ and site_
// without a check.
class Postgres : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::Read();
    if (!server_) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
    site_ = std::make_unique<TestSite>(Backend::PostgreSQL, *server_);
    db_ = site_->Connect();
  }

  // The run's error; fails the test when it succeeds.
  EDBEngineError RunFails(const ConnectionSettings& settings) {
    try {
      RunThroughEngine(settings);
    } catch (const EDBEngineError& e) {
      return e;
    }
    ADD_FAILURE() << "the run succeeded";
    // Reached only when no error came: the test is already marked failed, and this empty error
    // lets the caller's checks run on.
    return EDBEngineError(ErrorCategory::General, "");
  }

  // Members are destroyed from the last to the first: db_ disconnects before site_ drops the
  // database.
  std::optional<ServerEnvironment> server_;
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<OtherUser> db_;
};

TEST_F(Postgres, ARowLockedByAnotherConnectionStopsTheRunThere) {
  CreateTable(*db_, Backend::PostgreSQL, kPrimaryKeyMixedCase, SuppliersBefore());
  OtherUser other(site_->dsn(), server_->user, server_->password);
  // FOR UPDATE holds its lock only as long as its transaction, so without Begin the row would be
  // free again before the run starts.
  other.Begin();
  other.Exec(R"(SELECT 1 FROM "Cad_Fornecedores" WHERE "Fornecedor" = '002' FOR UPDATE)");

  const EDBEngineError e = RunFails(site_->Settings());
  other.Rollback();
  EXPECT_EQ(e.Category(), ErrorCategory::RecordLocked) << e.Message();
  EXPECT_EQ(e.Message().substr(0, e.Message().find('\n')), platform::data::kRecordLocked);
  // 55P03 is PostgreSQL's lock_not_available.
  EXPECT_EQ(e.SqlState(), "55P03");

  std::vector<Supplier> want = SuppliersBefore();
  // The run is not one transaction: what it wrote before the stop stays.
  want[0] = SuppliersAfter()[0];  // written before the locked row
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), want);
}

// A row's values go into buffers bound once for the whole run: values longer
// and shorter than the row's before and than a buffer's first size, NULL and
// not, are checked and written back exactly as they are.
TEST_F(Postgres, ValuesOfEveryLengthAreCheckedAndWrittenWhole) {
  // The longer value fills its varchar(300) column to the last character; neither has a length
  // that gets a mask, so both must come back unchanged.
  const std::string longest(300, '1'), longer(100, '2');
  db_->Exec("CREATE TABLE cad_fornecedores (fornecedor varchar(3) PRIMARY KEY, cgc varchar(300), tipo char(1))");
  db_->Exec("INSERT INTO cad_fornecedores VALUES ('001', '12345678901', NULL), ('002', '" + longest +
            "', NULL), ('003', '11444777000161', 'J'), ('004', '" + longer +
            "', 'F'), ('005', '98765432100', NULL)");
  const RunSummary summary = RunThroughEngine(site_->Settings());
  // All five rows count as written, but only 001, 003 and 005 as changed: their 11 or 14 digits
  // gain a mask, and Tipo becomes F for the two with 11. Rows 002 and 004 keep both values.
  EXPECT_EQ(summary.written, 5);
  EXPECT_EQ(summary.changed, 3);
  const Rows want = {{"001", "123.456.789-01", "F"}, {"002", longest, std::nullopt},
                     {"003", "11.444.777/0001-61", "J"}, {"004", longer, "F"},
                     {"005", "987.654.321-00", "F"}};
  EXPECT_EQ(db_->Query("SELECT fornecedor, cgc, tipo FROM cad_fornecedores ORDER BY fornecedor"), want);
}

// Runs on a table with a primary key and on one without, so the change has to be noticed whichever
// way the row is found again.
class PostgresChanged : public Postgres, public ::testing::WithParamInterface<const TableShape*> {};

TEST_P(PostgresChanged, ARowChangedAfterOpenIsNotOverwritten) {
  const TableShape& shape = *GetParam();
  CreateTable(*db_, Backend::PostgreSQL, shape, SuppliersBefore());
  SupplierComponents c;
  ApplyConnectionSettings(c.Database1, site_->Settings());
  c.TFornecedores.Open();
  ASSERT_EQ(c.TFornecedoresCGC.AsString(), "123.456.789-01");

  // Sent outside a transaction, so it is committed, and its lock gone, before the edit begins.
  db_->Exec(std::string("UPDATE ") + shape.table + " SET " + shape.cgc +
            " = '98765432100' WHERE " + shape.fornecedor + " = '001'");
  // The lock comes with the write: the row is found changed there at the latest.
  try {
    c.TFornecedores.Edit();
    // Only Tipo is edited while the other user changed CGC, so the check has to cover columns the
    // edit leaves alone.
    c.TFornecedoresTipo.SetAsString("F");
    c.TFornecedores.Post();
    // Close is inside the try so that an error raised as late as closing still counts.
    c.TFornecedores.Close();
    FAIL() << "a changed row was written";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::RecordChanged);
    EXPECT_EQ(e.Message(), platform::data::kRecordChanged);
  }
  std::vector<Supplier> want = SuppliersBefore();
  want[0].cgc = "98765432100";
  EXPECT_EQ(ReadTable(*db_, shape), want);
}

INSTANTIATE_TEST_SUITE_P(Tables, PostgresChanged,
                         ::testing::Values(&kPrimaryKeyMixedCase, &kNoKeyLowerCase),
                         [](const auto& p) { return std::string(p.param->name); });

// Tables the run must refuse, leaving every row as it was.
struct RefusedCase {
  const char* name;
  // The first statement makes a table; further ones insert rows. Having more than one statement
  // tells the test that there are rows to compare.
  std::vector<const char*> sql;
  ErrorCategory category;
  const char* text;  // the message's first line, or the reason after it
};

const RefusedCase kRefused[] = {
    {"NoTable", {"CREATE TABLE outra (x int)"}, ErrorCategory::NotFound,
     "Table does not exist: Cad_Fornecedores"},
    {"NoTipoColumn", {"CREATE TABLE cad_fornecedores (fornecedor varchar(3), cgc varchar(20))"},
     ErrorCategory::NotFound, "Field 'Tipo' not found"},
    {"NumericCgc",
     {"CREATE TABLE cad_fornecedores (fornecedor varchar(3), cgc bigint, tipo varchar(1))",
      "INSERT INTO cad_fornecedores VALUES ('001', 12345678901, NULL)"},
     ErrorCategory::TypeMismatch, "Type mismatch for field 'CGC', expecting: String actual: int8"},
    // The masked CNPJ needs 18 characters: refused before any row is written.
    {"CgcColumnTooShort",
     {"CREATE TABLE cad_fornecedores (fornecedor varchar(3), cgc varchar(14), tipo varchar(1))",
      "INSERT INTO cad_fornecedores VALUES ('001', '12345678000195', NULL)"},
     ErrorCategory::ValueTooLong,
     "Value too long for field 'CGC': 18 characters, the column holds 14"},
    // Without a key, two equal rows can't be told apart: neither is written.
    {"EqualRowsWithoutKey",
     {"CREATE TABLE cad_fornecedores (fornecedor varchar(3), cgc varchar(20), tipo varchar(1))",
      "INSERT INTO cad_fornecedores VALUES ('001', '12345678901', NULL)",
      "INSERT INTO cad_fornecedores VALUES ('001', '12345678901', NULL)"},
     ErrorCategory::Unsupported,
     "Cannot tell this row of cad_fornecedores from another: the table has no primary key and 2 "
     "rows hold the same values"},
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class PostgresRefused : public Postgres, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PostgresRefused, TheRunFailsAndNothingIsWritten) {
  for (const char* sql : GetParam().sql) db_->Exec(sql);
  // NoTable and NoTipoColumn have no rows to compare, and the first has no such table to select
  // from. The others hold one row or two equal ones, so the SELECT needs no ORDER BY.
  const std::string query = GetParam().sql.size() > 1 ? "SELECT * FROM cad_fornecedores" : "";
  const Rows before = query.empty() ? Rows{} : db_->Query(query);

  const EDBEngineError e = RunFails(site_->Settings());
  EXPECT_EQ(e.Category(), GetParam().category) << e.Message();
  const std::string first = e.Message().substr(0, e.Message().find('\n'));
  // This refusal comes from a check ahead of the first write: its first line names the supplier
  // where the run stopped, so the case's text is looked for in the whole message.
  if (GetParam().category == ErrorCategory::ValueTooLong) {
    EXPECT_EQ(first, "The run was refused before writing any row, at Fornecedor '001'");
    EXPECT_NE(e.Message().find(GetParam().text), std::string::npos) << e.Message();
  } else {
    EXPECT_EQ(first, GetParam().text);
  }
  if (!query.empty()) {
    EXPECT_EQ(db_->Query(query), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, PostgresRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Postgres, AnUnknownDataSourceIsNamed) {
  // Replaces the alias the fixture wrote; the odbc.ini has no section of this name.
  site_->WriteAlias("nosuch_dsn");
  const EDBEngineError e = RunFails(site_->Settings());
  EXPECT_EQ(e.Category(), ErrorCategory::NotFound) << e.Message();
  EXPECT_EQ(e.SqlState(), "IM002");
  EXPECT_NE(e.Message().find("'nosuch_dsn'"), std::string::npos) << e.Message();
  // One sentence of ours, then the driver manager's own line.
  const std::string first = e.Message().substr(0, e.Message().find('\n'));
  EXPECT_NE(first.find("knows no data source of that name; define it in odbc.ini"), std::string::npos)
      << e.Message();
  // With a first line of 80 characters the break is at index 80, so the driver manager's text has
  // to begin at 81, with nothing in between.
  EXPECT_EQ(e.Message().find("[IM002]"), first.size() + 1) << e.Message();
}

// The password goes only with SenhaBD exactly "Sim", and never into a message.
struct LoginCase {
  const char* name;
  const char* senhaBD;
  const char* storedPassword;  // nullptr: the server's own
};

// Only the first case sends a password, a wrong one. The other two store the right one, but
// SenhaBD isn't exactly "Sim": one differs in case, the other is "Não" with its ã as the single
// byte E3.
const LoginCase kRefusedLogins[] = {
    {"WrongPassword", "Sim", "not-the-secret-4711"},
    {"SimInLowerCaseSendsNone", "sim", nullptr},
    {"DefaultNaoSendsNone", "N\xe3o", nullptr},
};

void PrintTo(const LoginCase& c, std::ostream* out) { *out << c.name; }

class PostgresLogin : public Postgres, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(PostgresLogin, IsRefusedWithoutShowingThePassword) {
  CreateTable(*db_, Backend::PostgreSQL, kPrimaryKeyMixedCase, SuppliersBefore());
  const std::string password =
      GetParam().storedPassword ? GetParam().storedPassword : server_->password;
  site_->WritePassword(password);
  ConnectionSettings settings = site_->Settings();
  settings.SenhaBD = GetParam().senhaBD;

  const EDBEngineError e = RunFails(settings);
  // A refused login, not a server out of reach: trying again won't mend it.
  EXPECT_EQ(e.Category(), ErrorCategory::Login) << e.Message();
  EXPECT_NE(e.Message().find("Cannot connect to ODBC data source '" + site_->dsn() + "'"),
            std::string::npos) << e.Message();
  EXPECT_EQ(e.Message().find(password), std::string::npos) << e.Message();
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), SuppliersBefore());
}

INSTANTIATE_TEST_SUITE_P(Settings, PostgresLogin, ::testing::ValuesIn(kRefusedLogins),
                         [](const auto& p) { return std::string(p.param.name); });

// A server of the test's own, started and stopped by the test-server script,
// so the shared one keeps running.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& script) : script_(script) {
    char dir[] = "/tmp/ajc-pg-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    chmod(dir, 0755);  // the server's own user works in here
    if (Script("start") != 0) throw std::runtime_error("cannot start a private server");
    port_ = testsupport::ReadFile(dir_ + "/pg/port");
    // Drops the line break at the end: for "5433\n" the last other character is at 3, so the erase
    // starts at 4.
    port_.erase(port_.find_last_not_of("\n") + 1);
  }
  // Runs the stop script even when the test has called Stop already, and ignores its result.
  // remove_all gets an error_code so that a failed removal doesn't throw out of the destructor.
  ~PrivateServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& port() const { return port_; }
  void Stop() { Script("stop"); }

 private:
  int Script(const char* what) {
    // Both paths stand in single quotes for the shell, so neither may contain one. Only standard
    // output is dropped; the script's error output still shows.
    return std::system(("bash '" + script_ + "' " + what + " '" + dir_ + "/pg' >/dev/null").c_str());
  }
  std::string script_, dir_, port_;
};

TEST(PostgresStopped, AServerStoppedMidRunEndsItWithAConnectionError) {
  const std::optional<ServerEnvironment> server = ServerEnvironment::Read();
  if (!server) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
  // Declared before site, so site is destroyed first; its DROP DATABASE then meets a stopped
  // server, and ~TestSite swallows that error.
  PrivateServer pg(server->script);
  TestSite site(Backend::PostgreSQL, *server, pg.port());
  // The connection is a temporary and closes at the end of this statement, so stopping the server
  // later cuts off the engine's connection alone.
  CreateTable(*site.Connect(), Backend::PostgreSQL, kPrimaryKeyMixedCase, SuppliersBefore());

  SupplierComponents c;
  ApplyConnectionSettings(c.Database1, site.Settings());
  c.TFornecedores.Open();
  // The first row goes through while the server runs, so the stop comes between two rows of an
  // open cursor.
  c.TFornecedores.Edit();
  c.TFornecedores.Post();
  c.TFornecedores.Next();
  pg.Stop();
  try {
    c.TFornecedores.Edit();
    c.TFornecedoresCGC.SetAsString("12.345.678/0001-95");
    c.TFornecedores.Post();
    c.TFornecedores.Close();
    FAIL() << "a row was written with the server stopped";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::Connection) << e.Message();
  }
  // A new connection is refused at once, the same way.
  try {
    RunThroughEngine(site.Settings());
    FAIL() << "the run succeeded with the server stopped";
  } catch (const EDBEngineError& e) {
    EXPECT_EQ(e.Category(), ErrorCategory::Connection) << e.Message();
    EXPECT_NE(e.Message().find("Cannot connect to ODBC data source"), std::string::npos);
  }
}

}  // namespace
}  // namespace odbctest
