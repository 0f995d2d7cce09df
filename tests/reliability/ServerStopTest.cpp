// The database server stopped in the middle of a run, on a private server:
// the run stops with a clear error, nothing committed is lost, no row is
// half-written, and a run after the server is back completes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/Child.h"
#include "tests/reliability/PrivateServer.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// Stops the server `at` (a fraction) of the way through a run, then starts it again.
// `beforeRun`, when given, runs once the table is back to its old rows.
void StopMidRun(Site& site, const std::function<void()>& stop, const std::function<void()>& start,
                double at = 1.0 / 3, const std::function<void()>& beforeRun = {}) {
  const std::vector<Supplier> expected = Adjusted(site.before());
  const ProcessResult alone = RunCli(site.WorkDir(), {}, site.Env());
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  site.Reset();
  if (beforeRun) beforeRun();

  // With a journal, which must end listing the rows committed: the row being
  // committed when the server went may be there too, and no other.
  const std::string journal = site.WorkDir() + "/ajuste.csv";
  Child run(CliProgram(), {"--journal", journal}, site.WorkDir(), site.Env());
  run.WaitRunning(alone.seconds * at);
  stop();
  const ProcessResult stopped = run.Wait(120);
  EXPECT_FALSE(stopped.overran) << "the run did not notice its server was gone";
  EXPECT_EQ(stopped.exitCode, 3) << stopped.out << stopped.err;  // retry later
  EXPECT_FALSE(stopped.err.empty());

  start();
  site.ServerRestarted();
  const Progress p = OldOrNew(site.before(), site.Rows());
  EXPECT_EQ(p.broken, 0) << p.firstBroken;
  EXPECT_GT(p.changed, 0);
  EXPECT_LT(p.changed, p.toChange);
  EXPECT_EQ(site.Validate(), "");
  const size_t records = Lines(testsupport::ReadFile(journal)) - 1;
  EXPECT_GE(records, static_cast<size_t>(p.changed)) << "a committed row is not in the journal";
  EXPECT_LE(records, static_cast<size_t>(p.changed) + 1) << "the journal lists rows never committed";
  std::printf("[%s] stopped after %d of %d rows (%.2f s), %zu in the journal; the run said: %s",
              site.Name(), p.changed, p.toChange, stopped.seconds, records, stopped.err.c_str());
  const ProcessResult again = RunCli(site.WorkDir(), {}, site.Env());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Difference(expected, site.Rows()), "");
}

TEST(ServerStopped, FirebirdKilledMidRun) {
  if (!std::getenv("AJC_FB_PORT")) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  PrivateServer server(AJC_FB_SCRIPT);
  ASSERT_TRUE(server.started());
  // Rows for several chunks.
  auto site = MakeFirebirdSite(MakeSuppliers(20000, 17), 2, server.EnvFile());
  // Another user holds a row that needs a change, past the first chunks: the
  // run waits there, its earlier chunks committed, however fast it writes,
  // and the server is killed while it waits.
  const std::vector<Supplier> adjusted = Adjusted(site->before());
  size_t held = site->before().size() * 6 / 10;
  while (held + 1 < adjusted.size() && adjusted[held] == site->before()[held]) ++held;
  StopMidRun(
      *site,
      [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (OldOrNew(site->before(), site->Rows()).changed == 0 &&
               std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(server.Processes()[0], SIGKILL);
      },
      [&] {
        try {
          site->ReleaseRow();  // its connection died with the server
        } catch (const std::exception&) {
        }
        server.Stop();  // its pid file
        ASSERT_TRUE(server.Start());
      },
      0.1, [&] { site->HoldRow(site->before()[held].fornecedor); });
}

TEST(ServerStopped, PostgresRestartedMidRun) {
  const char* script = std::getenv("AJC_PG_SCRIPT");
  if (!script) GTEST_SKIP() << "no PostgreSQL test server: AJC_PG_SCRIPT is not set";
  PrivateServer server(script);
  ASSERT_TRUE(server.started());
  // Chunked writes make a run of a few thousand rows too short to be stopped in.
  auto site = MakePostgresSite(MakeSuppliers(30000, 18), 2, server.Read("port"));
  // pg_ctl restart keeps the port and options; a fast stop ends every session.
  const std::string restart = std::string(geteuid() == 0 ? "runuser -u postgres -- " : "") + "'" +
                              PostgresBin() + "/pg_ctl' -D '" + server.state() +
                              "/data' -m fast -w -t 30 restart >/dev/null 2>&1";
  std::thread restarting;
  StopMidRun(
      *site, [&] { restarting = std::thread([&] { EXPECT_EQ(std::system(restart.c_str()), 0); }); },
      [&] { restarting.join(); },
      // Reading the table takes the first part of a run whose writes go in chunks.
      0.6);
}

}  // namespace
}  // namespace reliability
