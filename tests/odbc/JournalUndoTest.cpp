// ajustar-cgc-cli's journal and undo through real ODBC drivers, psqlODBC on
// the private PostgreSQL server and SQLite's: the rows come back as they were,
// a NULL person type as NULL, accented text as the table holds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <tuple>

#include "tests/odbc/SupplierTable.h"
#include "tests/support/Child.h"

namespace odbctest {
namespace {

using testsupport::ProcessResult;

class OdbcJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = ServerEnvironment::Read();
    if (!server_) GTEST_SKIP() << "no ODBC test server: run the tests through ./dev test";
  }
  void Site(Backend backend) {
    site_ = std::make_unique<TestSite>(backend, *server_);
    db_ = site_->Connect();
    site_->WriteSettings(site_->Settings());
    journal_ = site_->dir() + "/diario.csv";
  }
  ProcessResult Cli(const std::vector<std::string>& args) const {
    return testsupport::RunCli(site_->dir(), args);
  }
  // The supplier codes of the journal's records, in order.
  std::string Journaled() const {
    std::string codes;
    std::istringstream in(testsupport::ReadFile(journal_));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("\"", 0) == 0) codes += line.substr(1, line.find('"', 1) - 1) + " ";
    return codes;
  }

  std::optional<ServerEnvironment> server_;
  std::unique_ptr<TestSite> site_;
  std::unique_ptr<OtherUser> db_;
  std::string journal_;
};

class OdbcUndo : public OdbcJournal,
                 public ::testing::WithParamInterface<std::tuple<Backend, const TableShape*>> {
 protected:
  void SetUp() override {
    OdbcJournal::SetUp();
    if (IsSkipped()) return;
    Site(std::get<0>(GetParam()));
    CreateTable(*db_, std::get<0>(GetParam()), Shape(), SuppliersBefore());
  }
  const TableShape& Shape() const { return *std::get<1>(GetParam()); }
};

TEST_P(OdbcUndo, RestoresTheRowsAsTheyWere) {
  const ProcessResult run = Cli({"--journal", journal_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadTable(*db_, Shape()), SuppliersAfter());

  // 001's person type was NULL: undo writes NULL back.
  const ProcessResult undo = Cli({"--undo", journal_});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 3; não desfeitas: 0"), std::string::npos) << undo.out;
  EXPECT_EQ(ReadTable(*db_, Shape()), SuppliersBefore());
}

TEST_P(OdbcUndo, LeavesARowAloneWhoseTipoChangedSinceTheRun) {
  ASSERT_EQ(Cli({"--journal", journal_}).exitCode, 0);
  db_->Exec(std::string("UPDATE ") + Shape().table + " SET " + Shape().tipo + " = 'J' WHERE " +
            Shape().fornecedor + " = '001'");

  const ProcessResult undo = Cli({"--undo", journal_});
  ASSERT_EQ(undo.exitCode, 4) << undo.err;
  EXPECT_NE(undo.out.find("Não desfeito (mudou desde o ajuste): 001"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("desfeitas: 2; não desfeitas: 1"), std::string::npos) << undo.out;
  std::vector<Supplier> want = SuppliersBefore();
  want[0] = {"001", "123.456.789-01", "J", "obs 001"};
  EXPECT_EQ(ReadTable(*db_, Shape()), want);
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcUndo,
                         ::testing::Combine(::testing::Values(Backend::PostgreSQL, Backend::SQLite),
                                            ::testing::Values(&kPrimaryKeyMixedCase, &kNoKeyLowerCase,
                                                              &kSurrogateKeyUpper)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) == Backend::SQLite ? "SQLite"
                                                                                       : "PostgreSQL") +
                                  std::get<1>(p.param)->name;
                         });

// A row another user holds stops the run there; the rows before it are
// written, and the journal lists those and no other.
TEST_F(OdbcJournal, ARunStoppedByAHeldRowJournalsOnlyTheRowsWritten) {
  Site(Backend::PostgreSQL);
  std::vector<Supplier> before;
  for (int i = 1; i <= 9; ++i)
    before.push_back({"00" + std::to_string(i), std::string(11, static_cast<char>('0' + i)), std::nullopt,
                      "obs " + std::to_string(i)});
  CreateTable(*db_, Backend::PostgreSQL, kPrimaryKeyMixedCase, before);
  OtherUser other(site_->dsn(), server_->user, server_->password);
  other.Begin();
  other.Exec(R"(SELECT 1 FROM "Cad_Fornecedores" WHERE "Fornecedor" = '006' FOR UPDATE)");

  const ProcessResult run = Cli({"--journal", journal_});
  other.Rollback();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  const std::vector<Supplier> rows = ReadTable(*db_, kPrimaryKeyMixedCase);
  ASSERT_EQ(rows.size(), before.size());
  std::string written;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != before[i]) written += before[i].fornecedor + " ";
  EXPECT_EQ(written, "001 002 003 004 005 ") << "the rows before the held one";
  EXPECT_EQ(Journaled(), written);

  const ProcessResult undo = Cli({"--undo", journal_});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 5; não desfeitas: 0"), std::string::npos) << undo.out;
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), before);
}

// Without a key, rows are told apart by their values alone: a line that two
// rows of its supplier code could be is left alone.
TEST_F(OdbcJournal, UndoOnATableWithoutAKeyLeavesALineAloneThatTwoRowsCouldBe) {
  Site(Backend::PostgreSQL);
  const std::vector<Supplier> before = {
      {"001", "12345678901", std::nullopt, "a"},
      {"002", "987.654.321-00", "F", "b"},  // as the run leaves the fourth row
      {"001", "11222333000181", std::nullopt, "c"},
      {"002", "98765432100", std::nullopt, "d"},
  };
  CreateTable(*db_, Backend::PostgreSQL, kNoKeyLowerCase, before);
  const auto byName = [&] {
    std::vector<Supplier> rows = ReadTable(*db_, kNoKeyLowerCase);
    std::sort(rows.begin(), rows.end(), [](const Supplier& a, const Supplier& b) { return a.nome < b.nome; });
    return rows;
  };
  // Batched, so that the row that needs no change is not written (row by row
  // the run refuses it once the fourth row holds the same values).
  const ProcessResult run = Cli({"--journal", journal_, "--lotes"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<Supplier> after = byName();
  ASSERT_EQ(after[3], (Supplier{"002", "987.654.321-00", "F", "d"}));

  const ProcessResult undo = Cli({"--undo", journal_});
  ASSERT_EQ(undo.exitCode, 4) << undo.err;
  EXPECT_NE(undo.out.find("Não desfeito (mais de uma linha tem estes valores): 002"), std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("desfeitas: 2; não desfeitas: 1"), std::string::npos) << undo.out;
  EXPECT_EQ(byName(), (std::vector<Supplier>{before[0], before[1], before[2], after[3]}));
}

// psqlODBC exchanges text in the client encoding the data source sets, by
// default the server's (UTF-8 here); the programs read and write Windows-1252.
TEST_F(OdbcJournal, PostgresTextMustComeInWindows1252) {
  Site(Backend::PostgreSQL);
  // 20 characters, as many as the column holds; 22 bytes in UTF-8.
  const std::string accented = "Aten\xE7\xE3o: 12345678901";
  const std::vector<Supplier> before = {{"001", accented, std::nullopt, "S\xE3o Paulo"}};
  CreateTable(*db_, Backend::PostgreSQL, kPrimaryKeyMixedCase, before);

  site_->WriteDataSources(false);
  const ProcessResult refused = Cli({"--journal", journal_});
  EXPECT_EQ(refused.exitCode, 1) << refused.out;
  EXPECT_NE(refused.err.find("in UTF8, not in Windows-1252"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("ConnSettings=SET client_encoding TO 'WIN1252'"), std::string::npos)
      << refused.err;
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), before);

  // The line the message asks for.
  site_->WriteDataSources(true);
  const ProcessResult dry = Cli({"--dry-run"});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_NE(dry.out.find("001: CGC \"Aten\xC3\xA7\xC3\xA3o: 12345678901\" -> \"123.456.789-01\""),
            std::string::npos)
      << dry.out;
  ASSERT_EQ(Cli({"--journal", journal_}).exitCode, 0);
  EXPECT_NE(testsupport::ReadFile(journal_).find("\"Aten\xC3\xA7\xC3\xA3o: 12345678901\""), std::string::npos);
  const ProcessResult undo = Cli({"--undo", journal_});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(ReadTable(*db_, kPrimaryKeyMixedCase), before);
}

}  // namespace
}  // namespace odbctest
