// ajustar-cgc-cli, the real process, on the private Firebird server: Halvoren.ini
// in its working directory, the alias and senhas.ini in its configuration folder.

#include <gtest/gtest.h>

#include <vector>

#include "platform/data/Errors.h"
#include "tests/firebird/Require.h"
#include "tests/support/Child.h"
#include "tests/firebird/TestSite.h"

namespace fbtest {
namespace {

// Eleven digits become a masked CPF of type F and fourteen a masked CNPJ of type J. "12.345" has
// only five digits, so row 003 must come out exactly as it went in.
const std::vector<Supplier> kBefore = {
    {"001", "12345678901", std::nullopt, "a"},
    {"002", "12345678000195", std::nullopt, "b"},
    {"003", "12.345", "J", "c"},
};
const std::vector<Supplier> kAfter = {
    {"001", "123.456.789-01", "F", "a"},
    {"002", "12.345.678/0001-95", "J", "b"},
    {"003", "12.345", "J", "c"},
};

TEST(FirebirdCli, CleansTheTableAndASecondRunChangesNothing) {
  REQUIRE_SERVER();
  TestSite site(*server);
  site.CreateTable({true, "FORNECEDOR"}, kBefore);
  site.WriteSettings(site.Settings());
  // The second run starts from the rows the first one left, already masked and typed. It must
  // still succeed and leave them as they are.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const testsupport::ProcessResult r = testsupport::RunCli(site.dir());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test and other lines may follow.
    EXPECT_EQ(r.out.rfind("Processo realizado com sucesso\n", 0), 0u) << r.out;
    EXPECT_EQ(site.Rows(), kAfter);
  }
}

TEST(FirebirdCli, ReportsWhatStoppedItWithoutThePassword) {
  REQUIRE_SERVER();
  struct Case {
    const char* why;
    bool wrongPassword, holdRow;
    std::string start;
  } cases[] = {
      {"a wrong password", true, false, "Login to database "},
      {"a row another user holds", false, true, platform::data::kRecordLocked},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, ""}, kBefore);
    site.WriteSettings(site.Settings());
    const std::string wrong = "Outra-S3nha-4412";
    if (c.wrongPassword) site.WritePassword(wrong);
    auto other = site.Connect();
    other->Begin();
    if (c.holdRow)
      other->ExecHeld(
          "UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'x' WHERE \"Fornecedor\" = '001'");
    // The other user's transaction must stay open until the process has ended, or the row would no
    // longer be locked.
    const testsupport::ProcessResult r = testsupport::RunCli(site.dir());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(server->password), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << r.err;
    other->Rollback();
    // The held row is 001, the first one, so in both cases nothing may have been written before
    // the stop.
    EXPECT_EQ(site.Rows(), kBefore);
  }
}

}  // namespace
}  // namespace fbtest
