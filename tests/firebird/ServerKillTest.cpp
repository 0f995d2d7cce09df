// The server killed in the middle of a run, on a private instance of its own:
// the shared one stays up for the other tests.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/data/Errors.h"
#include "tests/firebird/Require.h"
#include "tests/firebird/TestSite.h"

namespace fbtest {
namespace {

using platform::data::EDBEngineError;
using platform::data::ErrorCategory;

// tools/testenv/firebird.sh on a state directory of this test's own.
class OwnServer {
 public:
  OwnServer() : state_(dir_.file("fb")) {
    chmod(dir_.path().c_str(), 0755);  // the server's own user works in it
    Script("start");
  }
  ~OwnServer() { Script("stop"); }
  // A new start on the same databases (and a new port and password).
  void Restart() {
    Script("stop");
    Script("start");
  }
  Server server() const { return Server::FromEnvFile(state_ + "/env"); }
  pid_t pid() const {
    std::ifstream in(state_ + "/pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

 private:
  void Script(const char* action) {
    const std::string command =
        std::string("bash '" AJC_FB_SCRIPT "' ") + action + " '" + state_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  }
  testsupport::TempDir dir_;
  std::string state_;
};

std::string Count(FbSession& session, const std::string& where) {
  return *session.Query("SELECT CAST(COUNT(*) AS VARCHAR(18)) FROM " + where).at(0).at(0);
}

TEST(FirebirdServerKilled, MidRunGivesAClearErrorAndLosesNothingCommitted) {
  REQUIRE_SERVER();
  OwnServer own;
  ASSERT_FALSE(own.server().port.empty()) << "the second server did not start";
  const std::vector<Supplier> before = {
      {"001", "11111111111", std::nullopt, "a"},
      {"002", "22222222222", std::nullopt, "b"},
      {"003", "33333333333", std::nullopt, "c"},
      {"004", "44444444444", std::nullopt, "d"},
  };
  std::string path;
  {
    TestSite site(own.server());
    path = site.database().substr(site.database().find(':') + 1);
    site.CreateTable({false, "FORNECEDOR"}, before);
    site.WriteAlias(120);
    // The run waits for row 003, which another user holds, while the server is killed.
    auto other = site.Connect();
    other->Begin();
    other->ExecHeld("UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'x' WHERE \"Fornecedor\" = '003'");

    std::optional<EDBEngineError> error;
    std::thread run([&] {
      try {
        RunThroughEngine(site.Settings());
      } catch (const EDBEngineError& e) {
        error = e;
      }
    });
    auto monitor = site.Connect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Count(*monitor,
                 "MON$STATEMENTS WHERE MON$STATE = 1 AND "
                 "MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND "
                 "MON$SQL_TEXT CONTAINING 'WITH LOCK'") == "0" &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(::kill(own.pid(), SIGKILL), 0);
    run.join();

    ASSERT_TRUE(error.has_value()) << "the run succeeded";
    EXPECT_EQ(error->Category(), ErrorCategory::Connection) << error->Message();
    EXPECT_EQ(error->Message().rfind("Lost the connection to the database server", 0), 0u)
        << error->Message();
  }

  own.Restart();
  const Server again = own.server();
  const std::string database = again.host + "/" + again.port + ":" + path;
  const std::vector<RowValues> rows =
      FbSession(database, again.password)
          .Query("SELECT \"Fornecedor\", \"CGC\", \"Tipo\" FROM \"Cad_Fornecedores\" ORDER BY 1");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (RowValues{"001", "111.111.111-11", "F"})) << "committed before";
  EXPECT_EQ(rows[1], (RowValues{"002", "222.222.222-22", "F"})) << "committed before";
  EXPECT_EQ(rows[2], (RowValues{"003", "33333333333", std::nullopt})) << "the row being locked";
  EXPECT_EQ(rows[3], (RowValues{"004", "44444444444", std::nullopt}));

  // The server's own check of every page and record; it needs the database to itself.
  const std::string gfix =
      "gfix -v -full -n -user SYSDBA -password '" + again.password + "' '" + database + "' 2>&1";
  FILE* p = popen(gfix.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string report;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) report += buffer;
  EXPECT_EQ(pclose(p), 0) << report;
  EXPECT_EQ(report, "") << "validation found damage";
}

}  // namespace
}  // namespace fbtest
