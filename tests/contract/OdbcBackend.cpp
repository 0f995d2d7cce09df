// A database of its own through a real ODBC driver: PostgreSQL on the private
// server through psqlODBC, or a SQLite file through SQLite's driver. The other
// user is a second plain ODBC connection.

#include "tests/contract/Backend.h"
#include "tests/contract/SqlNames.h"
#include "tests/odbc/TestSite.h"

namespace contract {

namespace {

// Runs the supplier table's operations over ODBC, with dbms_ choosing between PostgreSQL and
// SQLite for the traits and the trigger's syntax. Values go into the SQL text itself: Literal puts
// a string in single quotes and doubles those inside it, so O'B becomes 'O''B'. CreateTable stores
// the shape that later statements are built from and must come first, as CountWrites must before
// Writes. Hold keeps its connection in holder_ until Release.
std::string Literal(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

class OdbcBackend : public contract::Backend {
 public:
  OdbcBackend(odbctest::Backend dbms, const odbctest::ServerEnvironment& server)
      : dbms_(dbms), site_(dbms, server) {}

  Traits traits() const override {
    // SQLite locks the whole database rather than a row, and it treats CGC and cgc as one column
    // name, so these traits hold for PostgreSQL alone.
    const bool postgres = dbms_ == odbctest::Backend::PostgreSQL;
    return Traits{.rowLocks = postgres, .namesDifferInCase = postgres, .server = postgres};
  }
  std::string DriverName() const override { return "MSSQL"; }
  std::vector<std::string> ParamLines() const override {
    return {"ODBC DSN=" + site_.dsn(), "USER NAME=" + site_.server().user,
            "password=" + site_.server().password};
  }

  void CreateTable(const Shape& shape, const std::vector<Supplier>& rows) override {
    shape_ = shape;
    auto db = site_.Connect();
    db->Exec(CreateTableSql(shape));
    // A missing value becomes the bare keyword NULL; passed through Literal it would be stored as
    // the four-letter text.
    const auto value = [](const testsupport::Value& v) { return v ? Literal(*v) : "NULL"; };
    for (size_t i = 0; i < rows.size(); ++i)
      db->Exec(InsertSql(shape,
                         Literal(rows[i].fornecedor) + ", " + value(rows[i].cgc) + ", " +
                             value(rows[i].tipo),
                         static_cast<int>(i)));
  }
  void CreateTwinColumns() override {
    site_.Connect()->Exec(R"(CREATE TABLE "Twins" ("Fornecedor" CHAR(3), "CGC" VARCHAR(20), "cgc" VARCHAR(20)))");
  }
  std::vector<Supplier> Stored() override {
    std::vector<Supplier> rows;
    // PostgreSQL pads CHAR values with spaces, so "1" in a CHAR(3) reads back as "1" and two
    // spaces; trimming restores what was inserted.
    for (const auto& r : site_.Connect()->Query(SelectSql(shape_)))
      rows.push_back(Supplier{Unpadded(r[0].value_or("")), UnpaddedValue(r[1]), r[2]});
    return rows;
  }

  void Hold(const std::string& fornecedor) override {
    holder_ = site_.Connect();
    // Without an open transaction the UPDATE would commit at once and its lock would end with it.
    holder_->Begin();
    holder_->Exec(UpdateSql(shape_, SqlName(shape_, "Tipo") + " = " + SqlName(shape_, "Tipo")) +
                  Literal(fornecedor));
  }
  void Release() override {
    // An ODBC connection can't be disconnected while its transaction is open, so the rollback
    // comes before the reset. The test of holder_ lets Release run with nothing held.
    if (holder_) holder_->Rollback();
    holder_.reset();
  }
  void Change(const std::string& fornecedor, const std::string& cgc) override {
    site_.Connect()->Exec(UpdateSql(shape_, SqlName(shape_, "CGC") + " = " + Literal(cgc)) +
                          Literal(fornecedor));
  }
  void CutOtherConnections() override {
    // Ends the sessions of this database only, leaving those of other databases on the server;
    // excluding pg_backend_pid() keeps the query from ending its own session.
    site_.Connect()->Query(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  }
  bool CountWrites() override {
    auto db = site_.Connect();
    db->Exec("CREATE TABLE writes (n INTEGER)");
    // The triggers update this row and never insert one, so without it nothing would be counted.
    db->Exec("INSERT INTO writes VALUES (0)");
    const std::string table = SqlName(shape_, "Cad_Fornecedores");
    if (dbms_ == odbctest::Backend::PostgreSQL) {
      // PostgreSQL triggers call a function, which must exist first. RETURN NEW lets the row's
      // update go on; a BEFORE trigger returning NULL would skip it.
      db->Exec("CREATE FUNCTION count_writes() RETURNS trigger AS $$ BEGIN UPDATE writes SET n = n + 1; "
               "RETURN NEW; END $$ LANGUAGE plpgsql");
      db->Exec("CREATE TRIGGER count_writes BEFORE UPDATE ON " + table +
               " FOR EACH ROW EXECUTE FUNCTION count_writes()");
    } else {
      // SQLite takes the body inline and fires it per row, so both branches count rows, not
      // statements.
      db->Exec("CREATE TRIGGER count_writes BEFORE UPDATE ON " + table +
               " BEGIN UPDATE writes SET n = n + 1; END");
    }
    return true;
  }
  int Writes() override {
    return std::stoi(site_.Connect()->Query("SELECT CAST(n AS VARCHAR(12)) FROM writes").at(0).at(0).value());
  }

 private:
  odbctest::Backend dbms_;
  odbctest::TestSite site_;
  Shape shape_{};
  std::unique_ptr<odbctest::OtherUser> holder_;
};

Made MakeOdbc(odbctest::Backend dbms) {
  const std::optional<odbctest::ServerEnvironment> server = odbctest::ServerEnvironment::Read();
  // The one environment check serves both databases, so SQLite also yields a null backend and this
  // reason when it fails.
  if (!server) return {nullptr, "no ODBC test environment: AJC_PG_PORT or ODBCSYSINI is not set"};
  return {std::make_unique<OdbcBackend>(dbms, *server), ""};
}

}  // namespace

Made MakePostgres() { return MakeOdbc(odbctest::Backend::PostgreSQL); }
Made MakeSqlite() { return MakeOdbc(odbctest::Backend::SQLite); }

}  // namespace contract
