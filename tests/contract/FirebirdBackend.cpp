// A database of its own on the private Firebird server; the other user is a
// second connection through the ISC API.

#include "tests/contract/Backend.h"
#include "tests/contract/SqlNames.h"
#include "tests/firebird/TestSite.h"

namespace contract {

namespace {

// Runs the contract's supplier table on Firebird, building its statements from the shape that
// CreateTable stores, so CreateTable comes before Stored, Hold, Change and CountWrites. Most
// operations open a connection just for themselves; Hold keeps its own in holder_ until Release.
// CountWrites must run before Writes, which reads the counter it sets up.
class FirebirdBackend : public Backend {
 public:
  explicit FirebirdBackend(const fbtest::Server& server) : site_(server) {}

  Traits traits() const override {
    return Traits{.rowLocks = true, .namesDifferInCase = true, .server = true};
  }
  std::string DriverName() const override { return "INTERBASE"; }
  std::vector<std::string> ParamLines() const override {
    return {"SERVER NAME=" + site_.database(), "USER NAME=SYSDBA", "PASSWORD=" + site_.server().password};
  }

  void CreateTable(const Shape& shape, const std::vector<Supplier>& rows) override {
    shape_ = shape;
    auto db = site_.Connect();
    db->Exec(CreateTableSql(shape));
    // The index sets the Id when the shape has a surrogate key: row 0 gets 1000, row 1 gets 999.
    for (size_t i = 0; i < rows.size(); ++i)
      db->Exec(InsertSql(shape, "?, ?, ?", static_cast<int>(i)),
               {rows[i].fornecedor, rows[i].cgc, rows[i].tipo});
  }
  void CreateTwinColumns() override {
    site_.Connect()->Exec(R"(CREATE TABLE "Twins" ("Fornecedor" CHAR(3), "CGC" VARCHAR(20), "cgc" VARCHAR(20)))");
  }
  std::vector<Supplier> Stored() override {
    std::vector<Supplier> rows;
    // CHAR columns come back filled with spaces, so the code and the CGC are trimmed before tests
    // compare them; a NULL CGC or Tipo stays null.
    for (const auto& r : site_.Connect()->Query(SelectSql(shape_)))
      rows.push_back(Supplier{Unpadded(r[0].value_or("")), UnpaddedValue(r[1]), r[2]});
    return rows;
  }

  void Hold(const std::string& fornecedor) override {
    holder_ = site_.Connect();
    holder_->Begin();
    // Setting Tipo to itself locks the row without altering its data. UpdateSql ends in "= ",
    // which the "?" completes.
    holder_->ExecHeld(UpdateSql(shape_, SqlName(shape_, "Tipo") + " = " + SqlName(shape_, "Tipo")) +
                          "?",
                      {fornecedor});
  }
  void Release() override { holder_.reset(); }
  void Change(const std::string& fornecedor, const std::string& cgc) override {
    // Parameters follow the order of the text: the SET value first, then the WHERE key.
    site_.Connect()->Exec(UpdateSql(shape_, SqlName(shape_, "CGC") + " = ?") + "?",
                          {cgc, fornecedor});
  }
  void CutOtherConnections() override {
    // Deleting a row here makes Firebird drop that attachment, the one in holder_ included; the
    // condition spares the connection running the statement.
    site_.Connect()->Exec(
        "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
  }
  bool CountWrites() override {
    auto db = site_.Connect();
    db->Exec(R"(CREATE TABLE "Writes" ("N" INTEGER))");
    db->Exec(R"(INSERT INTO "Writes" VALUES (0))");
    // The trigger fires per row, so an UPDATE of three rows adds 3. It only updates the counter,
    // hence the 0 row inserted first.
    db->Exec("CREATE TRIGGER \"CountWrites\" FOR " + SqlName(shape_, "Cad_Fornecedores") +
             R"( BEFORE UPDATE AS BEGIN UPDATE "Writes" SET "N" = "N" + 1; END)");
    return true;
  }
  int Writes() override {
    return std::stoi(site_.Connect()->Query(R"(SELECT CAST("N" AS VARCHAR(12)) FROM "Writes")").at(0).at(0).value());
  }

 private:
  fbtest::TestSite site_;
  Shape shape_{};
  std::unique_ptr<fbtest::OtherUser> holder_;
};

}  // namespace

Made MakeFirebird() {
  const std::optional<fbtest::Server> server = fbtest::Server::FromEnvironment();
  if (!server) return {nullptr, "no Firebird test server: AJC_FB_PORT is not set"};
  return {std::make_unique<FirebirdBackend>(*server), ""};
}

}  // namespace contract
