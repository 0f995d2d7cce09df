// No fault makes a run wait without bound: a held row lock is waited for at
// most LOCK TIMEOUT, and a server that refuses or never answers is given up.
// Each run has a watchdog far beyond any correct wait; overrunning it is a hang.
#include <gtest/gtest.h>
#include <thread>
#include <chrono>
#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/Child.h"
#include "tests/reliability/HandMadeSite.h"
#include "tests/reliability/PrivateServer.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

constexpr double kWatchdog = 60;

void LockIsWaitedForAtMostTheTimeout(Site& site) {
  const std::vector<Supplier> expected = Adjusted(site.before());
  // A row the run changes, half-way through its order.
  size_t held = expected.size() / 2;
  while (held < expected.size() && expected[held] == site.before()[held]) ++held;
  ASSERT_LT(held, expected.size());
  site.HoldRow(site.before()[held].fornecedor);
  const ProcessResult run = RunCli(site.WorkDir(), {}, site.Env(), kWatchdog);
  site.ReleaseRow();
  EXPECT_FALSE(run.overran) << "the run waited for the lock without bound";
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Record locked by another user."), std::string::npos) << run.err;
  const std::vector<Supplier> rows = site.Rows();
  EXPECT_EQ(Difference(std::vector<Supplier>(expected.begin(), expected.begin() + held),
                       std::vector<Supplier>(rows.begin(), rows.begin() + held)),
            "")
      << "the rows before the held one are written";
  EXPECT_EQ(rows[held], site.before()[held]) << "the held row keeps its values";
  std::printf("[%s] row held by another user, LOCK TIMEOUT=2: the run stopped after %.2f s\n",
              site.Name(), run.seconds);
  const ProcessResult again = RunCli(site.WorkDir(), {}, site.Env(), kWatchdog);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Difference(expected, site.Rows()), "");
}

TEST(LockWait, FirebirdGivesUpAtTheLockTimeout) {
  auto site = MakeFirebirdSite(MakeSuppliers(400, 15), 2);
  if (!site) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  LockIsWaitedForAtMostTheTimeout(*site);
}

TEST(LockWait, PostgresThroughOdbcGivesUpAtTheLockTimeout) {
  auto site = MakePostgresSite(MakeSuppliers(400, 16), 2);
  if (!site) GTEST_SKIP() << "no PostgreSQL test server: AJC_PG_PORT is not set";
  LockIsWaitedForAtMostTheTimeout(*site);
}

TEST(UnreachableServer, FailsWithinABoundedTime) {
  SilentServer silent;
  const int closed = ClosedPort();
  struct Case {
    const char* what;
    const char* kind;  // "Interbase" or "MSSQL"
    int port;
  };
  const Case cases[] = {
      {"Firebird, nothing listening", "Interbase", closed},
      {"Firebird, a server that never answers", "Interbase", silent.port()},
      {"PostgreSQL through ODBC, nothing listening", "MSSQL", closed},
      {"PostgreSQL through ODBC, a server that never answers", "MSSQL", silent.port()},
  };
  const bool odbc = std::getenv("ODBCSYSINI") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool interbase = std::string(c.kind) == "Interbase";
    if (!interbase && !odbc) continue;  // psqlODBC is registered by the test server's script
    HandMadeSite setup;
    setup.Passwords("senha-de-teste");
    if (interbase) {
      setup.Aliases("[Duromi]\nDRIVER=INTERBASE\nLOCK TIMEOUT=2\n");
      setup.Settings("Interbase", "127.0.0.1/" + std::to_string(c.port) + ":/tmp/nenhum.fdb");
    } else {
      setup.Aliases("[Fornecedores]\nDRIVER=MSSQL\nODBC DSN=ajc\nLOCK TIMEOUT=2\n");
      setup.PostgresDsn(std::to_string(c.port), "postgres");
      setup.Settings("MSSQL", "Fornecedores", "ajc");
    }
    const ProcessResult run = RunCli(setup.dir(), {}, setup.Env(), kWatchdog);
    EXPECT_FALSE(run.overran) << "still waiting after " << kWatchdog << " s";
    EXPECT_EQ(run.exitCode, 3) << run.out;  // retry later
    EXPECT_FALSE(run.err.empty());
    std::printf("[%s] gave up after %.2f s: %s", c.what, run.seconds, run.err.c_str());
  }
}

// The connect's own time-out ends with the server's first reply: a server
// that stops answering during the login is given up by the engine's watchdog.
TEST(UnreachableServer, FirebirdSilentDuringTheLoginIsGivenUp) {
  const char* port = std::getenv("AJC_FB_PORT");
  const char* dir = std::getenv("AJC_FB_DIR");
  if (!port || !dir) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  MuteAfterFirstReply mute(std::atoi(port));
  HandMadeSite setup;
  setup.Passwords(std::getenv("AJC_FB_PASSWORD") ? std::getenv("AJC_FB_PASSWORD") : "");
  setup.Aliases("[Duromi]\nDRIVER=INTERBASE\nLOCK TIMEOUT=2\n");
  setup.Settings("Interbase", "127.0.0.1/" + std::to_string(mute.port()) + ":" + dir + "/nenhum.fdb");
  const ProcessResult run = RunCli(setup.dir(), {}, setup.Env(), kWatchdog);
  EXPECT_FALSE(run.overran) << "still waiting after " << kWatchdog << " s";
  EXPECT_EQ(run.exitCode, 3) << run.out;  // retry later
  EXPECT_NE(run.err.find("did not answer"), std::string::npos) << run.err;
  std::printf("[Firebird, silent after its first reply] gave up after %.2f s: %s", run.seconds,
              run.err.c_str());
}

}  // namespace
}  // namespace reliability

namespace reliability {
namespace {

// A server that stops answering in the middle of a run (its processes
// frozen): the run must still end by itself, within LOCK TIMEOUT and the
// engine's margin, though the client library would wait on its socket for ever.
// A run that writes in chunks lasts too short a time to freeze it by the
// clock: another user holds a row that needs a change, past the first chunks,
// so the run waits there, its earlier chunks committed, and the server is
// frozen while it waits.
void FreezeMidRun(Site& site, PrivateServer& server) {
  const ProcessResult alone = RunCli(site.WorkDir(), {}, site.Env());
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  site.Reset();
  const std::vector<Supplier> adjusted = Adjusted(site.before());
  size_t held = site.before().size() * 6 / 10;
  while (held + 1 < adjusted.size() && adjusted[held] == site.before()[held]) ++held;
  site.HoldRow(site.before()[held].fornecedor);
  Child run(CliProgram(), {}, site.WorkDir(), site.Env());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (OldOrNew(site.before(), site.Rows()).changed == 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::vector<pid_t> frozen = server.Processes();
  for (pid_t pid : frozen) kill(pid, SIGSTOP);
  const ProcessResult o = run.Wait(kWatchdog);
  for (pid_t pid : frozen) kill(pid, SIGCONT);
  try {
    site.ReleaseRow();
  } catch (const std::exception&) {
    // its session may not survive the freeze
  }
  EXPECT_FALSE(o.overran) << "still waiting for the frozen server after " << kWatchdog << " s";
  EXPECT_EQ(o.exitCode, 3);  // retry later
  EXPECT_NE(o.err.find("stopped answering"), std::string::npos) << o.err;
  std::printf("[%s] server frozen mid-run: the run %s after %.2f s: %s", site.Name(),
              o.overran ? "was still waiting, killed" : "stopped", o.seconds, o.err.c_str());
}

TEST(FrozenServer, FirebirdRunEndsByItself) {
  if (!std::getenv("AJC_FB_PORT")) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  PrivateServer server(AJC_FB_SCRIPT);
  ASSERT_TRUE(server.started());
  auto site = MakeFirebirdSite(MakeSuppliers(20000, 21), 2, server.EnvFile());
  FreezeMidRun(*site, server);
}

TEST(FrozenServer, PostgresRunEndsByItself) {
  const char* script = std::getenv("AJC_PG_SCRIPT");
  if (!script) GTEST_SKIP() << "no PostgreSQL test server: AJC_PG_SCRIPT is not set";
  PrivateServer server(script);
  ASSERT_TRUE(server.started());
  // Chunked writes make a run of a few thousand rows too short to be stopped in.
  auto site = MakePostgresSite(MakeSuppliers(30000, 22), 2, server.Read("port"));
  FreezeMidRun(*site, server);
}

}  // namespace
}  // namespace reliability
