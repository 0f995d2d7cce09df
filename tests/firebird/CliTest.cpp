// ajustar-cgc-cli, the real process, on the private Firebird server: Halvoren.ini
// in its working directory, the alias and senhas.ini in its configuration folder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/data/Errors.h"
#include "tests/firebird/Require.h"
#include "tests/support/Child.h"
#include "tests/firebird/TestSite.h"

namespace fbtest {
namespace {

// Runs the command-line program as a child process on a table filled with kBefore, then checks its
// exit code, its output and the rows left behind. A good run must turn kBefore into kAfter, and a
// second run must keep it so. Each failing run must leave kBefore untouched and print no password.
const std::vector<Supplier> kBefore = {
    {"001", "12345678901", std::nullopt, "a"},
    {"002", "12345678000195", std::nullopt, "b"},
    {"003", "12.345", "J", "c"},
};
// Eleven digits are grouped as 123.456.789-01 with type F, fourteen as 12.345.678/0001-95 with
// type J. "12.345" has neither length and stays as it was.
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
  // The second run meets values that are already formatted and must succeed without altering them.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const testsupport::ProcessResult r = testsupport::RunCli(site.dir());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Processo realizado com sucesso\n", 0), 0u) << r.out;
    EXPECT_EQ(site.Rows(), kAfter);
  }
}

// 127.0.0.1 on a port bound and closed again, where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which makes the system pick a free one at bind; getsockname then reads
  // back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ADD_FAILURE() << "no port to close";
  ::close(fd);
  return ntohs(address.sin_port);
}

// What stopped the run, on stderr without the password, and the exit status
// that tells a script whether to try again later.
TEST(FirebirdCli, ReportsWhatStoppedItWithoutThePassword) {
  REQUIRE_SERVER();
  const std::string wrong = "Outra-S3nha-4412";
  struct Case {
    const char* why;
    std::function<void(TestSite&)> prepare;
    bool holdRow;
    std::string start;  // of stderr; $SENHAS: the passwords file
    // The unreachable server expects 3; the other cases, the held row included, expect 1.
    int exitCode;
  } cases[] = {
      {"a wrong password", [&](TestSite& s) { s.WritePassword(wrong); }, false, "Login to database ", 1},
      {"a row another user holds", nullptr, true, platform::data::kRecordLocked, 1},
      {"no passwords file",
       [](TestSite& s) { std::filesystem::remove(s.work().ConfigHome() + "/ajustar-cgc/senhas.ini"); },
       false, "No Interbase password: the passwords file $SENHAS does not exist. ", 1},
      {"no Interbase line in it", [](TestSite& s) { s.work().WritePasswords({{"MSSQL", "x"}}); }, false,
       "No Interbase password: the passwords file $SENHAS has no line Interbase= in its section "
       "[Senhas]",
       1},
      {"a server that can't be reached",
       [](TestSite& s) {
         const std::string nowhere = "127.0.0.1/" + std::to_string(ClosedPort()) + ":/nenhum.fdb";
         s.WriteSettings({"Interbase", "N\xE3o", "sa", nowhere});
       },
       false, "Cannot reach the database server of 127.0.0.1/", 3},
  };
  // Not const, because start is rewritten below. Each case gets its own site, so a removed or
  // altered file doesn't affect the next.
  for (Case& c : cases) {
    SCOPED_TRACE(c.why);
    TestSite site(*server);
    site.CreateTable({false, ""}, kBefore);
    site.WriteSettings(site.Settings());
    // Comes after WriteSettings so that a case can replace the good settings; a null prepare
    // leaves them alone.
    if (c.prepare) c.prepare(site);
    const std::string senhas = site.work().ConfigHome() + "/ajustar-cgc/senhas.ini";
    // 7 is the length of "$SENHAS"; the real path depends on the site, so it can't be in the
    // table.
    if (const size_t at = c.start.find("$SENHAS"); at != std::string::npos) c.start.replace(at, 7, senhas);
    auto other = site.Connect();
    // Begun even when no row is held, so that the Rollback below has a transaction to end in every
    // case.
    other->Begin();
    if (c.holdRow)
      other->ExecHeld(
          "UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'x' WHERE \"Fornecedor\" = '001'");
    const testsupport::ProcessResult r = testsupport::RunCli(site.dir());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.start, 0), 0u) << r.err;
    EXPECT_EQ(r.err.find(server->password), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(wrong), std::string::npos) << r.err;
    // Discards the other user's 'x' and frees the row, so the comparison shows only what the
    // program itself did.
    other->Rollback();
    EXPECT_EQ(site.Rows(), kBefore);
  }
}

}  // namespace
}  // namespace fbtest
