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
#include "platform/data/firebird/ChunkWriter.h"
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

std::string Count(OtherUser& session, const std::string& where) {
  return *session.Query("SELECT CAST(COUNT(*) AS VARCHAR(18)) FROM " + where).at(0).at(0);
}

// Killed while a chunk waits for a row another user holds: the chunks before it
// stay committed, the one being written is lost whole, and the error names its
// first row, where the next run starts.
TEST(FirebirdServerKilled, MidChunkGivesAClearErrorAndLosesNothingCommitted) {
  REQUIRE_SERVER();
  OwnServer own;
  ASSERT_FALSE(own.server().port.empty()) << "the second server did not start";
  // More rows than one chunk takes, so that one is committed before the kill.
  const int rows = static_cast<int>(platform::data::firebird::ChunkLimits{}.chunkRows) + 4;
  const int held = rows - 2;
  std::string path;
  std::optional<EDBEngineError> error;
  {
    TestSite site(own.server());
    path = site.database().substr(site.database().find(':') + 1);
    site.CreateTable({false, "FORNECEDOR", "VARCHAR(20)", "CHAR(5)"}, {});
    site.Connect()->Exec("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < " +
                         std::to_string(rows) +
                         ") DO BEGIN INSERT INTO \"Cad_Fornecedores\" VALUES (LPAD(:i, 5, '0'), "
                         "'12345678901', NULL, 'n'); i = i + 1; END END");
    site.WriteAlias(120);
    auto other = site.Connect();
    other->Begin();
    other->ExecHeld("UPDATE \"Cad_Fornecedores\" SET \"Nome\" = 'x' WHERE \"Fornecedor\" = LPAD(" +
                    std::to_string(held) + ", 5, '0')");

    std::thread run([&] {
      try {
        RunThroughEngine(site.Settings(), true);
      } catch (const EDBEngineError& e) {
        error = e;
      }
    });
    auto monitor = site.Connect();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Once the first chunk is in, the next block to run is the one that waits.
    while ((Count(*monitor, "\"Cad_Fornecedores\" WHERE \"Tipo\" = 'F'") == "0" ||
            !AnotherAttachmentIsWriting(*monitor)) &&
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
  const std::vector<RowValues> stored =
      OtherUser(database, again.password)
          .Query("SELECT \"Fornecedor\", \"CGC\", \"Tipo\" FROM \"Cad_Fornecedores\" ORDER BY 1");
  ASSERT_EQ(stored.size(), static_cast<size_t>(rows));
  const int firstOld = error->Row();
  EXPECT_GT(firstOld, 0) << "a chunk was committed before";
  EXPECT_LE(firstOld, held);
  for (int i = 0; i < rows; ++i) {
    const RowValues want = i < firstOld ? RowValues{stored[i][0], "123.456.789-01", "F"}
                                        : RowValues{stored[i][0], "12345678901", std::nullopt};
    EXPECT_EQ(stored[static_cast<size_t>(i)], want) << "row " << i;
  }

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
