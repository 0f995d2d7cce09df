// Two ajustar-cgc-cli processes on the same table, the second started at a
// random moment of the first's run. Each completes or stops with the lock or
// "changed" error; no row is lost or damaged; a final run leaves the table as
// one run alone would.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>

#include "platform/data/Errors.h"
#include "tests/support/Child.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

constexpr int kTrials = 20;

// Only these two texts together with exit code 1 count as a proper stop; another code, or code 1
// with other words, gives "OTHER", which fails the trial. The lock text is looked for first, so
// output holding both counts as locked.
std::string Ending(const ProcessResult& o) {
  if (o.exitCode == 0) return "completed";
  if (o.exitCode == 1 && o.err.find("Record locked by another user") != std::string::npos)
    return "locked";
  if (o.exitCode == 1 && o.err.find("another user changed the record") != std::string::npos)
    return "changed";
  return "OTHER";
}

void TwoRunsAtOnce(Site& site, uint32_t seed) {
  const std::vector<Supplier> expected = Adjusted(site.before());
  site.Reset();
  const ProcessResult alone = RunCli(site.WorkDir(), {}, site.Env());
  ASSERT_EQ(alone.exitCode, 0) << alone.err;

  std::mt19937 rng(seed);
  // The upper bound is half the time measured for a lone run, so a run of 3.0 s gives delays from
  // 0 up to 1.5 s and the second process tends to start while the first still works. The seed
  // fixes the sequence of draws, but the delays scale with the measured time.
  std::uniform_real_distribution<double> offset(0.0, alone.seconds / 2);
  std::map<std::string, int> endings;
  for (int trial = 1; trial <= kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    site.Reset();
    const double delay = offset(rng);
    Child first(CliProgram(), {}, site.WorkDir(), site.Env());
    first.WaitRunning(delay);
    Child second(CliProgram(), {}, site.WorkDir(), site.Env());
    // Both processes are waited for before the table is read, so neither can still be writing when
    // the rows are judged.
    const ProcessResult a = first.Wait(600), b = second.Wait(600);
    for (const ProcessResult* o : {&a, &b})
      EXPECT_NE(Ending(*o), "OTHER") << "exit " << o->exitCode << ": " << o->err;
    ++endings[Ending(a) + " + " + Ending(b)];

    // Two stopped runs may leave old and adjusted rows side by side, so here each row is only
    // checked against both states; the full comparison waits until the last run has ended.
    const Progress p = OldOrNew(site.before(), site.Rows());
    EXPECT_EQ(p.broken, 0) << p.firstBroken;
    const ProcessResult last = RunCli(site.WorkDir(), {}, site.Env());
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(Difference(expected, site.Rows()), "");
    EXPECT_EQ(site.Validate(), "");
  }
  std::printf("[%s] %zu rows, one run alone %.2f s; %d trials, endings (first + second):\n",
              site.Name(), expected.size(), alone.seconds, kTrials);
  for (const auto& [ending, count] : endings) std::printf("[%s]   %-22s %d\n", site.Name(), ending.c_str(), count);
}

TEST(ConcurrentRuns, Paradox) {
  auto site = MakeParadoxSite(MakeSuppliers(FullFigures() ? 100000 : 20000, 3));
  TwoRunsAtOnce(*site, 21);
}

TEST(ConcurrentRuns, Firebird) {
  auto site = MakeFirebirdSite(MakeSuppliers(FullFigures() ? 20000 : 2000, 4), 2);
  if (!site) GTEST_SKIP() << "no Firebird test server: AJC_FB_PORT is not set";
  TwoRunsAtOnce(*site, 22);
}

TEST(ConcurrentRuns, PostgresThroughOdbc) {
  auto site = MakePostgresSite(MakeSuppliers(FullFigures() ? 20000 : 2000, 5), 2);
  if (!site) GTEST_SKIP() << "no PostgreSQL test server: AJC_PG_PORT is not set";
  TwoRunsAtOnce(*site, 23);
}

}  // namespace
}  // namespace reliability
