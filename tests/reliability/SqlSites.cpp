// The SQL sites: a table "Cad_Fornecedores" keyed on "Fornecedor", and beside
// it "Original" with the rows every Reset puts back, set-based.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <utility>

#include "tests/firebird/OtherUser.h"
#include "tests/firebird/TestSite.h"
#include "tests/odbc/OtherUser.h"
#include "tests/odbc/TestSite.h"
#include "tests/reliability/Sites.h"

namespace reliability {

namespace {

// Values writes and ToSuppliers reads the columns by position, so all three keep this order.
const char* const kColumns = R"("Fornecedor", "CGC", "Tipo", "Nome")";

// An SQL literal: no value becomes NULL, while an empty string stays a quoted one. Inner quotes
// are doubled, so D'Or becomes 'D''Or'.
std::string Literal(const Value& v) {
  if (!v) return "NULL";
  std::string out = "'";
  for (char c : *v) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

std::string Values(const Supplier& s) {
  return "(" + Literal(s.fornecedor) + ", " + Literal(s.cgc) + ", " + Literal(s.tipo) + ", " +
         Literal(s.nome) + ")";
}

// Both tables get the same columns in the same order, which the SELECT * in kReset relies on.
std::string Table(const std::string& name, const std::string& tablespace = "") {
  return "CREATE TABLE \"" + name +
         R"(" ("Fornecedor" VARCHAR(8) NOT NULL PRIMARY KEY, "CGC" VARCHAR(20), )"
         R"("Tipo" CHAR(1), "Nome" VARCHAR(30)))" +
         (tablespace.empty() ? "" : " TABLESPACE " + tablespace);
}

// A missing CGC or Tipo stays empty, because Adjusted treats "no value" differently from "". Code
// and name are plain strings, so NULL there reads as "".
template <typename Rows>
std::vector<Supplier> ToSuppliers(const Rows& rows) {
  std::vector<Supplier> out;
  for (const auto& r : rows) out.push_back({r.at(0).value_or(""), r.at(1), r.at(2), r.at(3).value_or("")});
  return out;
}

const char* const kSelect =
    R"(SELECT "Fornecedor", "CGC", "Tipo", "Nome" FROM "Cad_Fornecedores" ORDER BY "Fornecedor")";
// The delete must come first: the copied rows carry the same primary keys as those already in the
// table.
const char* const kReset[] = {R"(DELETE FROM "Cad_Fornecedores")",
                              R"(INSERT INTO "Cad_Fornecedores" SELECT * FROM "Original")"};

// Keeps the server's details beside the database path, because a restart may change port and
// password but not the path. Each reset, read and hold opens its own connection through Connect,
// so it uses the details current at that moment.
class FirebirdSite : public Site {
 public:
  FirebirdSite(const fbtest::Server& server, const std::vector<Supplier>& rows, int lockTimeout,
               std::string envFile)
      : Site(ByCode(rows)), site_(server), server_(server), envFile_(std::move(envFile)) {
    // Keeps what follows the first colon, the path without host and port; Database() puts the
    // current ones back in front.
    path_ = site_.database().substr(site_.database().find(':') + 1);
    auto db = Connect();
    db->Exec(Table("Cad_Fornecedores"));
    db->Exec(Table("Original"));
    // Firebird has no multi-row VALUES: blocks of inserts, each under the 64 KiB
    // text limit and 256 contexts.
    for (size_t i = 0; i < rows.size();) {
      std::string block = "EXECUTE BLOCK AS BEGIN\n";
      // n limits the block while i moves through all the rows: 450 rows make blocks of 200, 200
      // and 50. With no rows the outer loop sends nothing.
      for (int n = 0; n < 200 && i < rows.size(); ++n, ++i)
        block += std::string("INSERT INTO \"Original\" (") + kColumns + ") VALUES " + Values(rows[i]) + ";\n";
      db->Exec(block + "END");
    }
    site_.WriteAlias(lockTimeout);
    site_.WriteSettings(site_.Settings());
    // The first Reset is what fills the supplier table; until here only "Original" has rows.
    Reset();
  }
  const char* Name() const override { return "Firebird"; }
  std::string WorkDir() const override { return site_.dir(); }
  void Reset() override {
    auto db = Connect();
    for (const char* sql : kReset) db->Exec(sql);
  }
  std::vector<Supplier> Rows() override {
    try {
      return ToSuppliers(Connect()->Query(kSelect));
    } catch (const std::exception& e) {
      // A failed read marks the test as failed and yields no rows, so the caller goes on to its
      // comparisons instead of ending on an exception.
      ADD_FAILURE() << "can't read the table: " << e.what();
      return {};
    }
  }
  // gfix: the server's own check of every page and record.
  std::string Validate() override {
    // -n makes gfix check without repairing, so validation leaves the files as the run left them.
    // 2>&1 brings its error text into the report.
    const std::string command = "gfix -v -full -n -user SYSDBA -password '" + server_.password +
                                "' '" + Database() + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "gfix did not start";
    std::string report;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, p)) report += buffer;
    const int status = pclose(p);
    if (status != 0) return "gfix failed: " + report;
    // Warnings, such as a pointer page's flags left stale by a killed server,
    // are not damage: only errors count.
    std::string errors;
    // Lines that mention warnings, the summary heading and blank lines are dropped. If one other
    // line remains, the whole report is returned, warnings included, to give the context.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
      if (line.find("warnings") == std::string::npos &&
          line.find("Summary of validation errors") == std::string::npos && !line.empty())
        errors += line + "\n";
    return errors.empty() ? "" : report;
  }
  // Setting "Nome" to itself locks the row without changing its value. The transaction stays open
  // in holder_, so the lock lasts until ReleaseRow rolls it back.
  void HoldRow(const std::string& fornecedor) override {
    holder_ = Connect();
    holder_->Begin();
    holder_->ExecHeld(R"(UPDATE "Cad_Fornecedores" SET "Nome" = "Nome" WHERE "Fornecedor" = ?)",
                      {fornecedor});
  }
  void ReleaseRow() override {
    // Does nothing when no row is held, so it may be called without a HoldRow before it.
    if (holder_) holder_->Rollback();
    holder_.reset();
  }
  // A private server started again (firebird.sh gives it a new port and
  // password): the program and this site follow it.
  void ServerRestarted() override {
    // server_ is replaced first, because Database() and the password written next are taken from
    // it. The program then finds the new address in its settings file, and later calls to Connect
    // use it too.
    server_ = fbtest::Server::FromEnvFile(envFile_);
    site_.WritePassword(server_.password);
    ConnectionSettings settings = site_.Settings();
    settings.Caminho = Database();
    site_.WriteSettings(settings);
  }

 private:
  // Host h, port 3051 and path /d/x.fdb give h/3051:/d/x.fdb.
  std::string Database() const { return server_.host + "/" + server_.port + ":" + path_; }
  std::unique_ptr<fbtest::OtherUser> Connect() const {
    return std::make_unique<fbtest::OtherUser>(Database(), server_.password);
  }

  fbtest::TestSite site_;
  fbtest::Server server_;
  std::string envFile_, path_;
  std::unique_ptr<fbtest::OtherUser> holder_;
};

// The same table pair and reset as the Firebird site, but connections come from site_, and
// Validate and ServerRestarted keep the defaults of Site.
class PostgresSite : public Site {
 public:
  PostgresSite(const odbctest::ServerEnvironment& server, const std::vector<Supplier>& rows,
               int lockTimeout, const std::string& port, const std::string& tablespaceDir)
      : Site(ByCode(rows)), site_(odbctest::Backend::PostgreSQL, server, port) {
    auto db = site_.Connect();
    // A tablespace name is unique across the whole PostgreSQL server, so two sites that ask for
    // one can't exist there together. The path is quoted by Literal like any other value.
    if (!tablespaceDir.empty()) db->Exec("CREATE TABLESPACE ajc_table_space LOCATION " + Literal(tablespaceDir));
    // Only the supplier table goes to the given directory; "Original" stays in the default place,
    // so its rows take no room there.
    db->Exec(Table("Cad_Fornecedores", tablespaceDir.empty() ? "" : "ajc_table_space"));
    db->Exec(Table("Original"));
    for (size_t i = 0; i < rows.size();) {
      std::string insert = std::string("INSERT INTO \"Original\" (") + kColumns + ") VALUES ";
      // One INSERT carries up to 1000 rows, with a comma before each but the first: 2500 rows make
      // statements of 1000, 1000 and 500.
      for (int n = 0; n < 1000 && i < rows.size(); ++n, ++i) insert += (n ? ", " : "") + Values(rows[i]);
      db->Exec(insert);
    }
    site_.WriteAlias(site_.dsn(), lockTimeout);
    site_.WriteSettings(site_.Settings());
    Reset();
  }
  const char* Name() const override { return "PostgreSQL"; }
  void HoldRow(const std::string& fornecedor) override {
    holder_ = site_.Connect();
    holder_->Begin();
    // The code goes into the statement text here, so it passes through Literal to keep quotes
    // intact. As in the Firebird site, the update changes no value and holds the lock until the
    // rollback.
    holder_->Exec(R"(UPDATE "Cad_Fornecedores" SET "Nome" = "Nome" WHERE "Fornecedor" = )" +
                  Literal(fornecedor));
  }
  void ReleaseRow() override {
    if (holder_) holder_->Rollback();
    holder_.reset();
  }
  std::string WorkDir() const override { return site_.dir(); }
  void Reset() override {
    auto db = site_.Connect();
    for (const char* sql : kReset) db->Exec(sql);
  }
  std::vector<Supplier> Rows() override {
    try {
      return ToSuppliers(site_.Connect()->Query(kSelect));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "can't read the table: " << e.what();
      return {};
    }
  }

 private:
  odbctest::TestSite site_;
  std::unique_ptr<odbctest::OtherUser> holder_;
};

}  // namespace

std::unique_ptr<Site> MakeFirebirdSite(const std::vector<Supplier>& rows, int lockTimeout,
                                       const std::string& envFile) {
  // An env file names a private server and takes precedence over the environment. The explicit
  // optional gives both branches one type.
  const std::optional<fbtest::Server> server =
      envFile.empty() ? fbtest::Server::FromEnvironment()
                      : std::optional<fbtest::Server>(fbtest::Server::FromEnvFile(envFile));
  if (!server) return nullptr;
  return std::make_unique<FirebirdSite>(*server, rows, lockTimeout, envFile);
}

std::unique_ptr<Site> MakePostgresSite(const std::vector<Supplier>& rows, int lockTimeout,
                                       const std::string& port, const std::string& tablespaceDir) {
  // The environment must describe a server even when `port` is given; without it there is no site.
  const std::optional<odbctest::ServerEnvironment> server = odbctest::ServerEnvironment::Read();
  if (!server) return nullptr;
  return std::make_unique<PostgresSite>(*server, rows, lockTimeout, port, tablespaceDir);
}

}  // namespace reliability
