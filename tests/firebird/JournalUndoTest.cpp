// ajustar-cgc-cli's journal and undo on the private Firebird server: the rows
// come back exactly as they were, a NULL person type as NULL.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/firebird/Require.h"
#include "tests/firebird/TestSite.h"
#include "tests/support/Child.h"
#include "tests/support/TempDir.h"

namespace fbtest {
namespace {

const std::vector<Supplier> kBefore = {
    {"001", "12345678901", std::nullopt, "a"},
    {"002", "12345678000195", "", "b"},  // an empty person type is a value on a SQL server
    {"003", "12.345", "J", "c"},
    {"004", " 123.456.789-01", "J", "d"},
};

TEST(FirebirdJournal, UndoRestoresTheRowsAsTheyWere) {
  REQUIRE_SERVER();
  for (const std::string key : {"FORNECEDOR", ""}) {
    SCOPED_TRACE("key: " + key);
    TestSite site(*server);
    site.CreateTable({false, key}, kBefore);
    site.WriteSettings(site.Settings());
    const std::string journal = site.dir() + "/diario.csv";

    const testsupport::ProcessResult run = testsupport::RunCli(site.dir(), {"--journal", journal});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("alteradas: 3"), std::string::npos) << run.out;
    EXPECT_NE(site.Rows(), kBefore);

    const testsupport::ProcessResult undo = testsupport::RunCli(site.dir(), {"--undo", journal});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_NE(undo.out.find("desfeitas: 3; não desfeitas: 0"), std::string::npos) << undo.out;
    EXPECT_EQ(site.Rows(), kBefore);
  }
}

TEST(FirebirdJournal, UndoSkipsARowChangedSinceTheRun) {
  REQUIRE_SERVER();
  TestSite site(*server);
  site.CreateTable({false, "FORNECEDOR"}, kBefore);
  site.WriteSettings(site.Settings());
  const std::string journal = site.dir() + "/diario.csv";
  ASSERT_EQ(testsupport::RunCli(site.dir(), {"--journal", journal}).exitCode, 0);

  site.Connect()->Exec("UPDATE \"Cad_Fornecedores\" SET \"Tipo\" = 'J' WHERE \"Fornecedor\" = '001'");
  const testsupport::ProcessResult undo = testsupport::RunCli(site.dir(), {"--undo", journal});
  ASSERT_EQ(undo.exitCode, 4) << undo.err;  // not every row undone
  EXPECT_NE(undo.out.find("Não desfeito (mudou desde o ajuste): 001"), std::string::npos) << undo.out;
  const std::vector<Supplier> rows = site.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (Supplier{"001", "123.456.789-01", "J", "a"}));
  EXPECT_EQ(rows[1], kBefore[1]);
}

// With CHARSET=UTF8 the table's text comes as UTF-8, more bytes than
// characters: undo writes back an old value that fills its column.
TEST(FirebirdJournal, UndoWritesBackAccentedTextThatFillsItsColumnInUtf8) {
  REQUIRE_SERVER();
  struct Case {
    const char* databaseCharset;
    std::string accented;  // 20 characters, as the database stores them
  } const cases[] = {
      {"WIN1252", "Aten\xE7\xE3o: 12345678901"},
      {"UTF8", "Aten\xC3\xA7\xC3\xA3o: 12345678901"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.databaseCharset);
    TestSite site(*server, c.databaseCharset);
    const std::vector<Supplier> before = {{"001", c.accented, std::nullopt, "a"},
                                          {"002", "12345678000195", "J", "b"}};
    site.CreateTable({false, "FORNECEDOR"}, before);
    site.WriteAlias(1, "UTF8");
    site.WriteSettings(site.Settings());
    const std::string journal = site.dir() + "/diario.csv";

    const testsupport::ProcessResult run = testsupport::RunCli(site.dir(), {"--journal", journal});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(site.Rows()[0].cgc, "123.456.789-01");
    const testsupport::ProcessResult undo = testsupport::RunCli(site.dir(), {"--undo", journal});
    ASSERT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_NE(undo.out.find("desfeitas: 2; não desfeitas: 0"), std::string::npos) << undo.out;
    EXPECT_EQ(site.Rows(), before);
  }
}

// A NUL byte is what a reader of the journal takes for damage (the zeros a
// crash leaves): a run that would journal one stops before writing its row.
TEST(FirebirdJournal, ARunStopsAtAValueTheJournalCanNotHold) {
  REQUIRE_SERVER();
  TestSite site(*server);
  const std::vector<Supplier> before = {{"001", std::string("123\0" "45678901", 12), std::nullopt, "a"},
                                        {"002", "98765432100", std::nullopt, "b"}};
  site.CreateTable({false, "FORNECEDOR"}, before);
  site.WriteSettings(site.Settings());
  const std::string journal = site.dir() + "/diario.csv";

  const testsupport::ProcessResult run = testsupport::RunCli(site.dir(), {"--journal", journal});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.err.find("Fornecedor '001': a value holds a NUL byte"), std::string::npos) << run.err;
  EXPECT_EQ(site.Rows(), before);
  EXPECT_FALSE(std::ifstream(journal).good()) << "the journal of a run that wrote no row stays";
}

// The engine may hold written rows and write them out later; a row another
// user holds fails at that later write. The journal then keeps the records of
// the rows written before it, and of no other.
TEST(FirebirdJournal, ARunStoppedByAHeldRowJournalsOnlyTheRowsWritten) {
  REQUIRE_SERVER();
  std::vector<Supplier> before;
  for (int i = 1; i <= 9; ++i) {
    const std::string d(11, static_cast<char>('0' + i));
    before.push_back({"00" + std::to_string(i), d, std::nullopt, "n"});
  }
  TestSite site(*server);
  site.CreateTable({false, "FORNECEDOR"}, before);
  site.WriteSettings(site.Settings());
  auto other = site.Connect();
  other->Begin();
  other->ExecHeld("UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'held' WHERE \"Fornecedor\" = '006'");
  const std::string journal = site.dir() + "/diario.csv";

  const testsupport::ProcessResult run = testsupport::RunCli(site.dir(), {"--journal", journal});
  EXPECT_EQ(run.exitCode, 1) << run.out;
  other->Rollback();
  const std::vector<Supplier> rows = site.Rows();
  ASSERT_EQ(rows.size(), before.size());
  std::string written;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i] != before[i]) written += "\"" + before[i].fornecedor + "\",";
  EXPECT_EQ(written, "\"001\",\"002\",\"003\",\"004\",\"005\",") << "the rows before the held one";
  std::string journaled;
  std::istringstream records(testsupport::ReadFile(journal));
  for (std::string record; std::getline(records, record);)
    if (record.rfind("\"", 0) == 0) journaled += record.substr(0, record.find(',') + 1);
  EXPECT_EQ(journaled, written);

  // What is journaled is what undo restores.
  const testsupport::ProcessResult undo = testsupport::RunCli(site.dir(), {"--undo", journal});
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("desfeitas: 5; não desfeitas: 0"), std::string::npos) << undo.out;
  EXPECT_EQ(site.Rows(), before);
}

}  // namespace
}  // namespace fbtest
