// Faults under a Paradox run: the disk filling up, a write failing at any
// point, a table the user may not write. Each gives a clear error, and the
// table stays readable with every row old or new.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tests/support/Child.h"
#include "tests/reliability/Sites.h"
#include "tests/reliability/SmallDisk.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

#define REQUIRE_DISK(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << (disk).error() << " (the disk-full tests need root)"

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

// In-place updates take no new space: a run on a full disk completes.
TEST(DiskFull, AFullDiskDoesNotStopARunThatOnlyRewritesRecords) {
  SmallDisk disk(4096);
  REQUIRE_DISK(disk);
  auto site = MakeParadoxSite(MakeSuppliers(20000, 7), disk.path());
  disk.Fill();
  ASSERT_LT(disk.FreeBytes(), 4096u);
  const ProcessResult run = RunCli(site->WorkDir(), {}, site->Env(), 300);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Difference(Adjusted(site->before()), site->Rows()), "");
}

// The journal is what grows, and its records are written before the first
// row: a disk that fills under them stops the run before it writes any row,
// and a journal of its own with no row in it is not left behind. With room
// for them, a failing run keeps exactly the records of the rows it wrote, so
// --undo gives back the table as it was.
TEST(DiskFull, TheJournalFillingTheDiskStopsTheRunBeforeItsFirstRow) {
  SmallDisk disk(4096);
  REQUIRE_DISK(disk);
  auto site = MakeParadoxSite(MakeSuppliers(20000, 8), disk.path());
  const std::string before = testsupport::ReadFile(site->TableFile());
  const std::string journal = disk.path() + "/journal.csv";
  disk.Fill(64 * 1024);
  const ProcessResult run = RunCli(site->WorkDir(), {"--journal", journal}, site->Env(), 300);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
  EXPECT_EQ(testsupport::ReadFile(site->TableFile()), before) << "a row was written";
  EXPECT_NE(access(journal.c_str(), F_OK), 0) << "a journal with no row was left behind";

  disk.Free();
  const ProcessResult again = RunCli(site->WorkDir(), {"--journal", journal}, site->Env(), 300);
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Difference(Adjusted(site->before()), site->Rows()), "");
  const size_t changed = static_cast<size_t>(OldOrNew(site->before(), Adjusted(site->before())).toChange);
  EXPECT_EQ(Lines(testsupport::ReadFile(journal)), changed + 1) << "a header and a record per row";
  const ProcessResult undo = RunCli(site->WorkDir(), {"--undo", journal}, site->Env(), 300);
  EXPECT_EQ(undo.exitCode, 0) << undo.err;
  EXPECT_EQ(Difference(site->before(), site->Rows()), "");
}

// Each record of the journal is on the disk before its row can be: the
// journal is synced before the run's first write to the table, in both runs.
TEST(JournalOrder, TheJournalIsSyncedBeforeTheTableIsFirstWritten) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (package strace)";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--lotes"}}) {
    SCOPED_TRACE(mode.empty() ? "row by row" : "batched");
    auto site = MakeParadoxSite(MakeSuppliers(200, 12));
    const std::string journal = site->WorkDir() + "/ajuste.csv";
    const std::string trace = site->WorkDir() + "/trace";
    std::vector<std::string> args = {"-qq", "-o", trace, "-e", "trace=openat,fdatasync,fsync,pwrite64",
                                      CliProgram(), "--journal", journal};
    args.insert(args.end(), mode.begin(), mode.end());
    Child run("/usr/bin/strace", args, site->WorkDir(), site->Env());
    ASSERT_EQ(run.Wait(120).exitCode, 0);
    // openat(..., "PATH", ...) = FD; fdatasync(FD)   = 0; pwrite64(FD, ...
    std::string journalFd, tableFd;
    int journalSynced = -1, tableWritten = -1, line = 0;
    std::istringstream lines(testsupport::ReadFile(trace));
    for (std::string l; std::getline(lines, l); ++line) {
      const size_t eq = l.rfind("= ");
      const std::string result = eq == std::string::npos ? "" : l.substr(eq + 2);
      if (l.rfind("openat(", 0) == 0 && l.find('"' + journal + '"') != std::string::npos) journalFd = result;
      if (l.rfind("openat(", 0) == 0 && l.find("Cad_Fornecedores.DB\"") != std::string::npos) tableFd = result;
      const auto call = [&](const char* name, const std::string& fd) {
        return !fd.empty() && l.rfind(std::string(name) + "(" + fd + ",", 0) == 0;
      };
      if (journalSynced < 0 && !journalFd.empty() && l.rfind("fdatasync(" + journalFd + ")", 0) == 0)
        journalSynced = line;
      if (tableWritten < 0 && call("pwrite64", tableFd)) tableWritten = line;
    }
    ASSERT_GE(tableWritten, 0) << "the table was never written";
    ASSERT_GE(journalSynced, 0) << "the journal was never synced";
    EXPECT_LT(journalSynced, tableWritten) << "a row was written before its journal record was on the disk";
  }
}

// Every write of a run failing in turn, as a full disk or a failing device
// makes it fail: strace fails the k-th pwrite with that error.
TEST(WriteFails, AtEachWriteTheRunStopsWithTheSystemsWordsAndNoRowIsHalfWritten) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (package strace)";
  struct Case {
    const char* error;
    const char* words;
  };
  const Case cases[] = {
      {"ENOSPC", "No space left on device"},
      {"EIO", "Input/output error"},
      {"EDQUOT", "Disk quota exceeded"},
  };
  auto site = MakeParadoxSite(MakeSuppliers(40, 9));
  const std::vector<Supplier> expected = Adjusted(site->before());
  const int writes = 2 * OldOrNew(site->before(), expected).toChange;
  for (const Case& c : cases) {
    for (int k = 1; k <= writes; ++k) {
      SCOPED_TRACE(std::string(c.error) + " at write " + std::to_string(k));
      site->Reset();
      Child run("/usr/bin/strace",
                {"-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e",
                 "inject=pwrite64:error=" + std::string(c.error) + ":when=" + std::to_string(k),
                 CliProgram()},
                site->WorkDir(), site->Env());
      const ProcessResult failed = run.Wait(120);
      const Progress p = OldOrNew(site->before(), site->Rows());
      EXPECT_EQ(p.broken, 0) << p.firstBroken;
      if (p.changed == p.toChange) continue;  // k is past the run's last write
      EXPECT_EQ(failed.exitCode, 1);
      EXPECT_NE(failed.err.find(c.words), std::string::npos) << failed.err;
      EXPECT_NE(failed.err.find(site->TableFile()), std::string::npos) << failed.err;
      const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env(), 120);
      EXPECT_EQ(again.exitCode, 0) << again.err;
      EXPECT_EQ(Difference(expected, site->Rows()), "");
    }
  }
}

// Batched, on a table stored out of Fornecedor order over three windows of
// blocks, so that its one flush sweeps the file: the k-th write failing, or
// every write from the k-th on, leaves every row of the flush as stored, or,
// when putting them back failed too, says to check the table; no row is ever
// half-written, and the next run completes.
TEST(WriteFails, BatchedASweepStopsWithEveryRowOfTheFlushAsStored) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (package strace)";
  auto site = MakeParadoxSite(MakeSuppliers(5000, 13));  // 59-byte records, 34 a 2 KiB block
  const std::vector<Supplier> expected = Adjusted(site->before());
  for (const char* from : {"", "+"}) {
    for (int k = 1;; ++k) {
      const std::string when = std::to_string(k) + from;
      SCOPED_TRACE("failing write " + when);
      site->Reset();
      Child run("/usr/bin/strace",
                {"-qq", "-o", "/dev/null", "-e", "trace=pwrite64", "-e", "inject=pwrite64:error=EIO:when=" + when,
                 CliProgram(), "--lotes"},
                site->WorkDir(), site->Env());
      const ProcessResult failed = run.Wait(120);
      const Progress p = OldOrNew(site->before(), site->Rows());
      EXPECT_EQ(p.broken, 0) << p.firstBroken;
      if (failed.exitCode == 0) {
        EXPECT_EQ(p.changed, p.toChange);
        break;  // k is past the flush's last write
      }
      EXPECT_EQ(failed.exitCode, 1);
      EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
      if (failed.err.find("keeps its stored values") != std::string::npos) {
        EXPECT_EQ(p.changed, 0) << "a row of the failed flush was written";
      } else {
        EXPECT_NE(failed.err.find("check the table"), std::string::npos) << failed.err;
      }
      const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env(), 120);
      EXPECT_EQ(again.exitCode, 0) << again.err;
      EXPECT_EQ(Difference(expected, site->Rows()), "");
      ASSERT_LT(k, 50) << "the run never got past its writes";
    }
  }
}

// The sync that makes a run's writes durable failing, as a failing device
// makes it fail: the run says so and does not report success.
TEST(SyncFails, ARunWhoseTableCannotBeSyncedFailsWithTheSystemsWords) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is missing (package strace)";
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"--lotes"}}) {
    SCOPED_TRACE(mode.empty() ? "row by row" : "batched");
    auto site = MakeParadoxSite(MakeSuppliers(40, 11));
    std::vector<std::string> args = {"-qq", "-o", "/dev/null", "-e", "trace=fdatasync,fsync", "-e",
                                      "inject=fdatasync,fsync:error=EIO", CliProgram()};
    args.insert(args.end(), mode.begin(), mode.end());
    Child run("/usr/bin/strace", args, site->WorkDir(), site->Env());
    const ProcessResult failed = run.Wait(120);
    EXPECT_NE(failed.exitCode, 0) << failed.out;
    EXPECT_EQ(failed.out.find("Processo realizado com sucesso"), std::string::npos) << failed.out;
    EXPECT_NE(failed.err.find("Couldn't sync table"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find("Input/output error"), std::string::npos) << failed.err;
    EXPECT_NE(failed.err.find(site->TableFile()), std::string::npos) << failed.err;
  }
}

// A table the user may read but not write: as root, the run is made as the
// user nobody, for whom mode bits count.
TEST(ReadOnly, ATableTheUserMayNotWriteIsRefusedBeforeAnyWriteAndStillReads) {
  struct Case {
    const char* what;
    mode_t file, dir;
  };
  const Case cases[] = {
      {"read-only table file", 0444, 0755},
      {"read-only directory", 0666, 0555},
  };
  const bool root = geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto site = MakeParadoxSite(MakeSuppliers(200, 10));
    const std::string before = testsupport::ReadFile(site->TableFile());
    // As nobody, the table's owner: only its mode bits and the directory's count.
    if (root && chown(site->TableFile().c_str(), 65534, 65534) != 0) FAIL() << "chown failed";
    chmod(site->TableFile().c_str(), c.file);
    chmod(site->WorkDir().c_str(), c.dir);
    const std::string program = root ? "/usr/bin/setpriv" : CliProgram();
    std::vector<std::string> args;
    if (root) args = {"--reuid=65534", "--regid=65534", "--clear-groups", CliProgram()};
    auto runAs = [&](std::vector<std::string> extra) {
      std::vector<std::string> all = args;
      all.insert(all.end(), extra.begin(), extra.end());
      Child child(program, all, site->WorkDir(), site->Env());
      return child.Wait(120);
    };
    const ProcessResult run = runAs({});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_NE(run.err.find("read-only"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(site->TableFile()), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::ReadFile(site->TableFile()), before) << "the table was changed";
    const ProcessResult dry = runAs({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    std::printf("[Paradox] %s: %s", c.what, run.err.c_str());
    chmod(site->WorkDir().c_str(), 0755);
  }
}

}  // namespace
}  // namespace reliability
