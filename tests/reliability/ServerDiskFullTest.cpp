// The database server's disk filling up in the middle of a run, on a private
// server whose supplier table lives on a small disk of the test's own: the run
// fails with the server's words, every row is old or new, the chunks committed
// before the failing one stay, and once space is freed a rerun completes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/firebird/OtherUser.h"
#include "tests/firebird/TestSite.h"
#include "tests/support/Child.h"
#include "tests/reliability/PrivateServer.h"
#include "tests/reliability/Sites.h"
#include "tests/reliability/SmallDisk.h"

namespace reliability {

using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

// Firebird keeps room on each data page for the old versions an update makes,
// and a site's reset leaves freed pages behind: a run would then take no new
// space at all (measured). So the pages are packed (gfix -use full, as a
// database kept without reserve), the table's rows put in afresh, and the free
// pages taken by a table of filler rows until the file grows: the run's old
// versions then need pages the file does not have. Forced writes are on, as a
// new database has them by default.
void PackFirebirdDatabase(const PrivateServer& server, const std::string& disk) {
  const fbtest::Server s = fbtest::Server::FromEnvFile(server.EnvFile());
  std::string file;
  for (const auto& e : std::filesystem::directory_iterator(disk))
    if (e.path().extension() == ".fdb") file = e.path();
  ASSERT_FALSE(file.empty());
  const std::string database = s.host + "/" + s.port + ":" + file;
  for (const char* option : {"-write sync", "-use full"}) {
    const std::string gfix = std::string("gfix ") + option + " -user SYSDBA -password '" +
                             s.password + "' '" + database + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(gfix.c_str()), 0) << gfix;
  }
  fbtest::OtherUser db(database, s.password);
  db.Exec(R"(DELETE FROM "Cad_Fornecedores")");
  db.Query(R"(SELECT COUNT(*) FROM "Cad_Fornecedores")");  // collects the deleted rows' space
  db.Exec(R"(INSERT INTO "Cad_Fornecedores" SELECT * FROM "Original")");
  db.Exec(R"(CREATE TABLE "Filler" ("X" VARCHAR(4000)))");
  const auto size = std::filesystem::file_size(file);
  while (std::filesystem::file_size(file) == size)
    db.Exec(R"(EXECUTE BLOCK AS DECLARE i INT = 0; BEGIN WHILE (i < 20) DO BEGIN )"
            R"(INSERT INTO "Filler" VALUES (RPAD('', 4000, 'x')); i = i + 1; END END)");
}

// What the server's check may report after a write refused for want of space,
// by the server's own design (Firebird 3, measured): pages allocated for the
// refused write that nothing reaches (orphan pages; data pages missing from
// their table's pointer page) and pointer pages whose fill bits lag. Space is
// lost, no row: the rows are checked on their own. After a rerun no error may
// remain.
const std::vector<std::string> kAfterTheFailure = {"database page warnings", "pointer page warnings",
                                                   "pointer page errors"};
const std::vector<std::string> kAfterTheRerun = {"database page warnings", "pointer page warnings"};

// The server's own check, less the counts `allowed`.
std::string Damage(Site& site, const std::vector<std::string>& allowed) {
  const std::string report = site.Validate();
  std::string rest;
  for (size_t at = 0; at < report.size();) {
    const size_t end = std::min(report.find('\n', at), report.size());
    const std::string line = report.substr(at, end - at);
    bool known = line == "Summary of validation errors";
    for (const std::string& a : allowed) known = known || line.find("Number of " + a) != std::string::npos;
    if (!known) rest += line + "\n";
    at = end + 1;
  }
  if (!report.empty()) std::printf("[%s] the server's check: %s", site.Name(), report.c_str());
  return rest;
}

using MakeSite = std::function<std::unique_ptr<Site>(const std::vector<Supplier>&, PrivateServer&,
                                                     const std::string& disk)>;

struct Case {
  const char* name;
  const char* script;   // the server's tools/testenv script; nullptr: no such server here
  const char* diskDir;  // the small disk, in the server's state directory
  const char* owner;    // the user the server runs as
  // Bytes left free. A clean run of these rows grows Firebird's file by 192 KiB
  // and PostgreSQL's table by 160 KiB; these leave the disk filling in the
  // fourth Firebird chunk (its commit fails) and the sixth PostgreSQL one
  // (docs/reliability.md has what other amounts give).
  uint64_t leave;
  MakeSite make;
};

TEST(DiskFull, TheServersDiskFillingMidRunStopsTheRunAndCommittedChunksStay) {
  const Case cases[] = {
      {"Firebird", std::getenv("AJC_FB_PORT") ? AJC_FB_SCRIPT : nullptr, "db", "firebird",
       160 * 1024,
       [](const std::vector<Supplier>& rows, PrivateServer& server, const std::string& disk) {
         auto site = MakeFirebirdSite(rows, 2, server.EnvFile());
         PackFirebirdDatabase(server, disk);
         return site;
       }},
      {"PostgreSQL", std::getenv("AJC_PG_SCRIPT"), "tablespace", "postgres", 96 * 1024,
       [](const std::vector<Supplier>& rows, PrivateServer& server, const std::string& disk) {
         return MakePostgresSite(rows, 2, server.Read("port"), disk);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.script) {
      std::printf("[%s] skipped: no test server\n", c.name);
      continue;
    }
    PrivateServer server(c.script, false);
    mkdir(server.state().c_str(), 0755);
    SmallDisk disk(16 * 1024, server.state() + "/" + c.diskDir);
    if (!disk.mounted()) GTEST_SKIP() << disk.error() << " (the disk-full tests need root)";
    ASSERT_TRUE(disk.GiveTo(c.owner));
    ASSERT_TRUE(server.Start());
    auto site = c.make(MakeSuppliers(20000, 21), server, disk.path());
    ASSERT_TRUE(site);
    const std::vector<Supplier> expected = Adjusted(site->before());

    disk.Fill(c.leave);
    const ProcessResult full = RunCli(site->WorkDir(), {}, site->Env());
    EXPECT_EQ(full.exitCode, 1) << full.out;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    const Progress p = OldOrNew(site->before(), site->Rows());
    EXPECT_EQ(p.broken, 0) << p.firstBroken;
    EXPECT_GT(p.changed, 0) << "the chunks before the disk filled must stay committed";
    EXPECT_LT(p.changed, p.toChange) << "the disk must fill before the run ends";
    EXPECT_EQ(Damage(*site, kAfterTheFailure), "");
    std::printf("[%s] disk full after %d of %d rows (%.2f s); the run said: %s", c.name, p.changed,
                p.toChange, full.seconds, full.err.c_str());

    disk.Free();
    const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Difference(expected, site->Rows()), "");
    EXPECT_EQ(Damage(*site, kAfterTheRerun), "");
  }
}

}  // namespace
}  // namespace reliability
