// SIGKILL to ajustar-cgc-cli at random moments of a run. After each kill the
// table reads cleanly, every row holds its old values or its new ones, and a
// new run completes with the table as one uninterrupted run leaves it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "tests/support/Child.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

constexpr int kTrials = 20;

// `args`: the run's options; {"--lotes"} for the batched run, whose blocks
// may go out in file order, so that only "old or new" holds, not the prefix.
void KillAtRandomMoments(Site& site, uint32_t seed, const std::vector<std::string>& args = {}) {
  const bool rowByRow = args.empty();
  const std::vector<Supplier> expected = Adjusted(site.before());
  // Two uninterrupted runs: the shorter one's length is the range of the kills.
  double seconds = 1e9;
  for (int i = 0; i < 2; ++i) {
    site.Reset();
    const ProcessResult whole = RunCli(site.WorkDir(), args, site.Env());
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(Difference(expected, site.Rows()), "");
    seconds = std::min(seconds, whole.seconds);
  }
  std::printf("[%s] %zu rows; an uninterrupted run: %.2f s\n", site.Name(), expected.size(),
              seconds);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> moment(0.0, seconds);
  int killedMidRun = 0;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    site.Reset();
    const double at = moment(rng);
    Child run(CliProgram(), args, site.WorkDir(), site.Env());
    run.WaitRunning(at);
    run.Signal(SIGKILL);
    const ProcessResult killed = run.Wait(600);
    const bool midRun = killed.signal == SIGKILL;
    killedMidRun += midRun;
    if (!midRun) {
      EXPECT_EQ(killed.exitCode, 0) << "a run that ended by itself failed: " << killed.err;
    }

    const Progress p = OldOrNew(site.before(), site.Rows());
    EXPECT_EQ(p.broken, 0) << p.firstBroken;
    // Row by row in supplier order: every row before the one being written
    // holds its new values, every row after it its old ones.
    if (rowByRow) {
      EXPECT_EQ(p.gaps, 0) << "rows left old before a written one";
    }
    EXPECT_EQ(site.Validate(), "");
    const ProcessResult again = RunCli(site.WorkDir(), {}, site.Env());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Difference(expected, site.Rows()), "");
    std::printf("[%s] kill %2d at %.3f s: %s, %d of %d rows already new; next run %s\n",
                site.Name(), trial, at,
                midRun ? "killed" : killed.exitCode == 0 ? "had completed" : "HAD FAILED",
                p.changed, p.toChange, again.exitCode == 0 ? "completed" : "FAILED");
    std::fflush(stdout);
  }
  std::printf("[%s] %d of %d kills landed mid-run\n", site.Name(), killedMidRun, kTrials);
  EXPECT_GE(killedMidRun, kTrials / 2) << "most kills must land while the run is going";
}

// The same, at every write the run makes: strace kills the program as it
// enters its k-th pwrite, so each moment between two writes is hit exactly.
TEST(KillAtEachWrite, Paradox) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (package strace)";
  auto site = MakeParadoxSite(MakeSuppliers(40, 6));
  const std::vector<Supplier> expected = Adjusted(site->before());
  const Progress all = OldOrNew(site->before(), expected);
  int torn = 0;
  for (int k = 1; k <= 2 * all.toChange + 1; ++k) {
    SCOPED_TRACE("killed at write " + std::to_string(k));
    site->Reset();
    Child run("/usr/bin/strace",
              {"-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
               "inject=pwrite64:signal=KILL:when=" + std::to_string(k), CliProgram()},
              site->WorkDir(), site->Env());
    const ProcessResult killed = run.Wait(120);
    EXPECT_FALSE(killed.overran);
    const Progress p = OldOrNew(site->before(), site->Rows());
    EXPECT_EQ(p.broken, 0) << p.firstBroken;
    torn += p.broken > 0;
    const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env(), 120);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Difference(expected, site->Rows()), "");
  }
  std::printf("[Paradox] killed at each of %d writes: %d left a row half-written\n",
              2 * all.toChange + 1, torn);
}

TEST(KillMidRun, Paradox) {
  // A Paradox run is quick: at 20,000 rows it lasted little more than the
  // jitter of a loaded machine, and half the kills came after its end.
  auto site = MakeParadoxSite(MakeSuppliers(100000, 1));
  KillAtRandomMoments(*site, 11);
}

TEST(KillMidRun, ParadoxBatched) {
  auto site = MakeParadoxSite(MakeSuppliers(FullFigures() ? 1000000 : 200000, 3));
  KillAtRandomMoments(*site, 14, {"--lotes"});
}

TEST(KillMidRun, Firebird) {
  auto site = MakeFirebirdSite(MakeSuppliers(FullFigures() ? 100000 : 3000, 2));
  if (!site) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  KillAtRandomMoments(*site, 12);
}

TEST(KillMidRun, PostgresThroughOdbc) {
  auto site = MakePostgresSite(MakeSuppliers(FullFigures() ? 100000 : 20000, 13), 2);
  if (!site) GTEST_SKIP() << "no PostgreSQL test server: AJC_PG_PORT is not set";
  KillAtRandomMoments(*site, 13);
}

}  // namespace
}  // namespace reliability
