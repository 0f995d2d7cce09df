/*
 * Gives a running test its own Firebird database and a private configuration that leads the
 * program to it. The TestSite constructor creates the database, points XDG_CONFIG_HOME at its work
 * folder, then writes the alias and the password there; the destructor drops the database again.
 * CreateTable remembers the table's shape, and Rows builds its query from that shape, so the table
 * has to be created first. RunThroughEngine then drives the adjustment with settings naming the
 * database, while separate OtherUser connections fill, read or watch it.
 */
#include "tests/firebird/TestSite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "adjust/SupplierComponents.h"
#include "connection/ConnectionSetup.h"
#include "platform/data/firebird/Error.h"
#include "platform/data/firebird/ParameterBlock.h"

namespace fbtest {

namespace {

// An unset variable and one set to nothing both come back as an empty string, so callers test only
// for empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A database file of the running test's own, so tests can run side by side.
// A file an earlier process of the same pid left (one that was killed before
// it dropped its databases) is passed over.
std::string DatabaseFile(const std::string& dir) {
  // Counts for the whole process, so a second site within one test gets a new number and with it a
  // new file name.
  static int sites = 0;
  // GoogleTest has a current test only while one is running, so a site can't be built from a
  // global or before the tests start.
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name;
  // Parameterised tests carry a slash in their names; "Run/0" becomes "Run_0", which stays one
  // path component.
  for (const char c : std::string(test->test_suite_name()) + "_" + test->name())
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  for (;;) {
    // Only the test's name is cut to 80 characters; the process id and the number follow uncut, so
    // long names that share a beginning still differ. The third site of process 812 ends in
    // "_812_3.fdb".
    const std::string file =
        name.substr(0, 80) + "_" + std::to_string(getpid()) + "_" + std::to_string(++sites) + ".fdb";
    struct stat st {};
    // The look-up is made from the test's process, so dir has to mean the same folder here as on
    // the server. With no dir there is nothing to look in and the first name is taken; a file
    // already there moves the loop on to the next number.
    if (dir.empty() || ::stat((dir + "/" + file).c_str(), &st) != 0) return file;
  }
}

}  // namespace

std::optional<Server> Server::FromEnvironment() {
  // The port alone decides whether there is a server; a missing password or folder is passed on as
  // empty.
  if (Env("AJC_FB_PORT").empty()) return std::nullopt;
  return Server{Env("AJC_FB_HOST").empty() ? "127.0.0.1" : Env("AJC_FB_HOST"), Env("AJC_FB_PORT"),
                Env("AJC_FB_PASSWORD"), Env("AJC_FB_DIR")};
}

// The host stays at the loopback address, as no line of the file sets it. A file that can't be
// opened gives no lines, hence a server with an empty port.
Server Server::FromEnvFile(const std::string& file) {
  Server server{"127.0.0.1", "", "", ""};
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find('=');
    if (line.rfind("export ", 0) != 0 || eq == std::string::npos) continue;
    // The 7 is the length of "export ". In "export AJC_FB_PORT=3051" the equals sign is at 18, so
    // the name is the 11 characters from 7 and the value is "3051". The value is taken as it
    // stands, quotes included.
    const std::string name = line.substr(7, eq - 7), value = line.substr(eq + 1);
    if (name == "AJC_FB_PORT") server.port = value;
    if (name == "AJC_FB_PASSWORD") server.password = value;
    if (name == "AJC_FB_DIR") server.dir = value;
  }
  return server;
}

std::string Server::Database(const std::string& file) const {
  return host + "/" + port + ":" + dir + "/" + file;
}

TestSite::TestSite(const Server& server, const std::string& charset)
    : server_(server), database_(server.Database(DatabaseFile(server.dir))) {
  OtherUser::CreateDatabase(database_, server_.password, charset);
  configHome_ = std::make_unique<testsupport::ScopedEnv>("XDG_CONFIG_HOME", work_.ConfigHome());
  WriteAlias();
  WritePassword(server_.password);
}

void DropDatabase(const std::string& database, const std::string& password) {
  namespace fb = platform::data::firebird;
  fb::ParameterBlock dpb(fb::ParameterBlock::Database);
  dpb.String(isc_dpb_user_name, "SYSDBA");
  dpb.String(isc_dpb_password, password);
  ISC_STATUS_ARRAY status;
  // Firebird's attach call wants a handle of zero on entry and fills it in on success.
  isc_db_handle db = 0;
  isc_attach_database(status, 0, database.c_str(), &db, dpb.Length(), dpb.Buffer());
  fb::Check(status, "test: cannot attach " + database);
  isc_drop_database(status, &db);
  if (fb::Failed(status)) {
    // A failed drop leaves the attachment open, so it is closed here. The detach reports into an
    // array of its own, since reusing status would overwrite the reason the drop failed.
    ISC_STATUS_ARRAY detached;
    isc_detach_database(detached, &db);
    fb::ThrowStatus(status, "test: cannot drop " + database);
  }
}

// Firebird folds unquoted names to upper case and keeps quoted ones as spelt. "Cad_Fornecedores"
// thus becomes CAD_FORNECEDORES or stays mixed inside its quotes, and every statement must build
// its names here to match the table.
std::string Name(const TableShape& shape, const std::string& mixed) {
  if (!shape.upperCase) return "\"" + mixed + "\"";
  std::string upper;
  for (char c : mixed) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

TestSite::~TestSite() {
  // An exception leaving a destructor would end the whole test program, so an engine error is
  // reported as a failure of the test instead.
  try {
    DropDatabase(database_, server_.password);
  } catch (const platform::data::EDBEngineError& e) {
    // A server the test stopped can't be asked; its databases live in its own directory.
    if (e.Category() != platform::data::ErrorCategory::Connection)
      ADD_FAILURE() << "the test database stays on the server: " << e.Message();
  }
}

// Each call opens a further connection that the caller owns and must let go before the site is
// destroyed.
std::unique_ptr<OtherUser> TestSite::Connect() const {
  return std::make_unique<OtherUser>(database_, server_.password);
}

void TestSite::CreateTable(const TableShape& shape, const std::vector<Supplier>& rows) {
  // Kept for Rows, which has to spell the names the same way.
  shape_ = shape;
  const std::string table = Name(shape, "Cad_Fornecedores");
  std::string ddl = "CREATE TABLE " + table + " (";
  if (shape.key == "ID") ddl += Name(shape, "Id") + " INTEGER NOT NULL, ";
  // A primary key column must be declared NOT NULL, so the supplier code gets that only when it is
  // the key; otherwise rows without a code can be stored.
  ddl += Name(shape, "Fornecedor") + " " + shape.fornecedorType + (shape.key == "FORNECEDOR" ? " NOT NULL" : "") +
         ", " + Name(shape, "CGC") + " " + shape.cgcType + ", " + Name(shape, "Tipo") +
         " CHAR(1), " + Name(shape, "Nome") + " VARCHAR(40)";
  if (shape.key == "ID") ddl += ", PRIMARY KEY (" + Name(shape, "Id") + ")";
  if (shape.key == "FORNECEDOR") ddl += ", PRIMARY KEY (" + Name(shape, "Fornecedor") + ")";
  auto session = Connect();
  session->Exec(ddl + ")");
  const std::string columns = Name(shape, "Fornecedor") + ", " + Name(shape, "CGC") + ", " +
                              Name(shape, "Tipo") + ", " + Name(shape, "Nome");
  // Three rows given as 001, 002, 003 get the ids 100, 99, 98.
  int id = 100;
  for (const Supplier& r : rows) {
    // Ids run against the supplier codes' order, so the key's order is not the run's.
    if (shape.key == "ID")
      session->Exec("INSERT INTO " + table + " (" + Name(shape, "Id") + ", " + columns +
                        ") VALUES (?, ?, ?, ?, ?)",
                    {std::to_string(id--), r.fornecedor, r.cgc, r.tipo, r.nome});
    else
      session->Exec("INSERT INTO " + table + " (" + columns + ") VALUES (?, ?, ?, ?)",
                    {r.fornecedor, r.cgc, r.tipo, r.nome});
  }
}

// A null code or name becomes empty text, while CGC and Tipo are handed on as read. ORDER BY 1
// means the first selected column, the supplier code.
std::vector<Supplier> TestSite::Rows() {
  const std::vector<RowValues> rows =
      Connect()->Query("SELECT " + Name(shape_, "Fornecedor") + ", " + Name(shape_, "CGC") + ", " +
                       Name(shape_, "Tipo") + ", " + Name(shape_, "Nome") + " FROM " +
                       Name(shape_, "Cad_Fornecedores") + " ORDER BY 1");
  std::vector<Supplier> suppliers;
  for (const RowValues& r : rows) suppliers.push_back(Supplier{r[0].value_or(""), r[1], r[2], r[3].value_or("")});
  return suppliers;
}

void TestSite::WriteAlias(int lockTimeoutSeconds, const std::string& charset) const {
  std::string ini =
      "[Duromi]\nDRIVER=INTERBASE\nLOCK TIMEOUT=" + std::to_string(lockTimeoutSeconds) + "\n";
  // Without a charset the line is left out altogether, not written with an empty value.
  if (!charset.empty()) ini += "CHARSET=" + charset + "\n";
  work_.WriteAliases(ini);
}

void TestSite::WritePassword(const std::string& password) const {
  work_.WritePasswords({{"Interbase", password}});
}

void TestSite::WriteSettings(const ConnectionSettings& s) const {
  work_.WriteSettings({s.Tipo, s.Caminho, s.UsuarioBD, s.SenhaBD});
}

ConnectionSettings TestSite::Settings() const {
  // The escape writes the letter as its single ANSI byte, whatever encoding the source file is
  // saved in.
  return ConnectionSettings{"Interbase", "N\xE3o", "sa", database_};
}

RunSummary RunThroughEngine(const ConnectionSettings& settings, bool batchWrites) {
  SupplierComponents components;
  // Batch mode and connection settings are put in place before the connection opens, and the run
  // needs it open. The components live for this one call, so runs share none of them.
  components.TFornecedores.SetBatchWrites(batchWrites);
  ApplyConnectionSettings(components.Database1, settings);
  components.Database1.SetConnected(true);
  return RunAdjustment(components.TFornecedores, components.TFornecedoresFornecedor,
                       components.TFornecedoresCGC, components.TFornecedoresTipo);
}

bool AnotherAttachmentIsWriting(OtherUser& monitor) {
  // State 1 marks a statement being executed, and CURRENT_CONNECTION leaves out the monitor
  // itself. The count is cast to text to be compared with "0". Firebird freezes its MON$ tables at
  // their first read in a transaction, so repeated polling sees changes only from a new
  // transaction.
  return *monitor
              .Query("SELECT CAST(COUNT(*) AS VARCHAR(18)) FROM MON$STATEMENTS WHERE "
                     "MON$STATE = 1 AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                     "(MON$SQL_TEXT CONTAINING 'EXECUTE BLOCK' OR MON$SQL_TEXT STARTING WITH 'UPDATE')")
              .at(0)
              .at(0) != "0";
}

}  // namespace fbtest
