// ajustar-cgc-cli's journal and undo on the private Firebird server: the rows
// come back exactly as they were, a NULL person type as NULL.

#include <gtest/gtest.h>

#include <vector>

#include "tests/firebird/Require.h"
#include "tests/support/Child.h"
#include "tests/firebird/TestSite.h"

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
  ASSERT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_NE(undo.out.find("Não desfeito (mudou desde o ajuste): 001"), std::string::npos) << undo.out;
  const std::vector<Supplier> rows = site.Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (Supplier{"001", "123.456.789-01", "J", "a"}));
  EXPECT_EQ(rows[1], kBefore[1]);
}

}  // namespace
}  // namespace fbtest
