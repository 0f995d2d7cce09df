// The database server's disk filling up in the middle of a run, on a private
// server whose supplier table or write-ahead log lives on a small disk of the
// test's own: the run fails with a clear error, every row is old or new, the
// chunks committed before the failing one stay, and once space is freed a
// rerun completes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/data/Errors.h"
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

// The server's own check after a write refused for want of space, less what
// that may leave by the server's own design (Firebird 3, measured): data pages
// allocated for the refused write that their table's pointer page does not
// list. They cost space, no row: the rows are checked on their own. (Warnings,
// such as orphan pages, the check does not count.) After a rerun no error may
// remain: that is Site::Validate itself.
std::string DamageAfterTheFailure(Site& site) {
  const std::string report = site.Validate();
  std::string rest;
  for (size_t at = 0; at < report.size();) {
    const size_t end = std::min(report.find('\n', at), report.size());
    const std::string line = report.substr(at, end - at);
    if (line.find("Number of pointer page errors") == std::string::npos &&
        line.find("warnings") == std::string::npos && line != "Summary of validation errors")
      rest += line + "\n";
    at = end + 1;
  }
  if (!report.empty()) std::printf("[%s] the server's check: %s", site.Name(), report.c_str());
  return rest;
}

// PostgreSQL's write-ahead log takes new space a segment (16 MiB) at a time.
// With recycling off, the log is moved to a fresh segment and filled to 1 MiB
// short of its end: the run then needs a new segment, which the disk refuses.
// The server stops every session for that (PANIC) and recovers by itself.
void BringTheLogNearTheEndOfItsSegment(const PrivateServer& server) {
  const std::string psql = "PGPASSWORD='" + std::string(std::getenv("AJC_PG_PASSWORD")) + "' '" +
                           PostgresBin() + "/psql' -qAt -h 127.0.0.1 -p " + server.Read("port") +
                           " -U " + std::getenv("AJC_PG_USER") + " postgres >/dev/null 2>&1 -c ";
  for (const char* sql : {
           "ALTER SYSTEM SET wal_recycle = off", "SELECT pg_reload_conf()", "SELECT pg_switch_wal()",
           "DO $$ BEGIN WHILE (pg_walfile_name_offset(pg_current_wal_insert_lsn())).file_offset < "
           "15 * 1024 * 1024 LOOP PERFORM pg_logical_emit_message(false, 'ajc', repeat('y', 100000)); "
           "END LOOP; END $$"}) {
    std::string quoted;  // inside the shell's double quotes
    for (const char* s = sql; *s; ++s) quoted += *s == '$' ? std::string("\\$") : std::string(1, *s);
    const std::string command = psql + "\"" + quoted + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << sql;
  }
}

// After PostgreSQL stopped its sessions for want of space, it recovers by
// itself. When its recovery too met the full disk (space was freed only once
// the run had ended), the server stops: it is started again, as its
// administrator would once space is freed.
void BackFromItsRecovery(const PrivateServer& server) {
  const std::string asServer = geteuid() == 0 ? "runuser -u postgres -- " : "";
  const std::string pgCtl = asServer + "'" + PostgresBin() + "/pg_ctl' -D '" + server.state() + "/data' ";
  const std::string ready = "'" + PostgresBin() + "/pg_isready' -q -h 127.0.0.1 -p " + server.Read("port");
  for (int tries = 0; std::system(ready.c_str()) != 0; ++tries) {
    ASSERT_LT(tries, 600) << "the server did not come back";
    if (std::system((pgCtl + "status >/dev/null 2>&1").c_str()) != 0) {
      std::printf("[PostgreSQL] its recovery met the full disk too and it stopped: started again\n");
      const std::string start = pgCtl + "-l '" + server.state() + "/log/server.log' -w -t 30 -o \"-c listen_addresses=127.0.0.1 -p " +
                                server.Read("port") + " -c unix_socket_directories=" + server.state() +
                                "/sock -c fsync=off\" start >/dev/null 2>&1";
      ASSERT_EQ(std::system(start.c_str()), 0) << start;
      // The project's script stops the server by this pid.
      const std::string pid = "head -n 1 '" + server.state() + "/data/postmaster.pid' > '" +
                              server.state() + "/pid'";
      ASSERT_EQ(std::system(pid.c_str()), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

using MakeSite = std::function<std::unique_ptr<Site>(const std::vector<Supplier>&, PrivateServer&,
                                                     const std::string& disk)>;

struct Case {
  const char* name;
  const char* script;   // the server's tools/testenv script; nullptr: no such server here
  const char* diskDir;  // the small disk, in the server's state directory
  const char* owner;    // the user the server runs as
  int diskKib;
  // Bytes left free. A clean run of these rows grows Firebird's file by 192 KiB
  // and PostgreSQL's table by 160 KiB; these leave the disk filling in the
  // fourth Firebird chunk (its commit fails) and the sixth PostgreSQL one
  // (docs/reliability.md has what other amounts give). The log case leaves room
  // for everything but a new log segment.
  uint64_t leave;
  const char* words;  // in the run's error
  MakeSite make;
  // The run's options. Firebird's row-by-row run reuses the space of the
  // versions it leaves behind and never fills the disk: it runs in chunks.
  std::vector<std::string> args = {};
};

TEST(DiskFull, TheServersDiskFillingMidRunStopsTheRunAndCommittedChunksStay) {
  const char* postgres = std::getenv("AJC_PG_SCRIPT");
  const Case cases[] = {
      {"Firebird, its database file", std::getenv("AJC_FB_PORT") ? AJC_FB_SCRIPT : nullptr, "db",
       "firebird", 16 * 1024, 160 * 1024, "No space left on device",
       [](const std::vector<Supplier>& rows, PrivateServer& server, const std::string& disk) {
         auto site = MakeFirebirdSite(rows, 2, server.EnvFile());
         PackFirebirdDatabase(server, disk);
         return site;
       },
       {"--lotes"}},
      {"PostgreSQL, the table's tablespace", postgres, "tablespace", "postgres", 16 * 1024,
       96 * 1024, "No space left on device",
       [](const std::vector<Supplier>& rows, PrivateServer& server, const std::string& disk) {
         return MakePostgresSite(rows, 2, server.Read("port"), disk);
       }},
      {"PostgreSQL, its data directory and log", postgres, "data", "postgres", 128 * 1024,
       2 * 1024 * 1024, "Lost the connection to the database server",
       [](const std::vector<Supplier>& rows, PrivateServer& server, const std::string&) {
         // The table itself elsewhere: only the log runs out of space.
         const std::string elsewhere = server.state() + "/table";
         mkdir(elsewhere.c_str(), 0700);
         EXPECT_EQ(std::system(("chown postgres: '" + elsewhere + "'").c_str()), 0);
         auto site = MakePostgresSite(rows, 2, server.Read("port"), elsewhere);
         BringTheLogNearTheEndOfItsSegment(server);
         return site;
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
    SmallDisk disk(c.diskKib, server.state() + "/" + c.diskDir);
    if (!disk.mounted()) GTEST_SKIP() << disk.error() << " (the disk-full tests need root)";
    ASSERT_TRUE(disk.GiveTo(c.owner));
    ASSERT_TRUE(server.Start());
    auto site = c.make(MakeSuppliers(20000, 21), server, disk.path());
    ASSERT_TRUE(site);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<Supplier> expected = Adjusted(site->before());

    disk.Fill(c.leave);
    const ProcessResult full = RunCli(site->WorkDir(), c.args, site->Env());
    // A lost connection is one to try again later (3); a full disk the server reported, 1.
    EXPECT_EQ(full.exitCode, std::string(c.words) == platform::data::kConnectionLost ? 3 : 1) << full.out;
    EXPECT_NE(full.err.find(c.words), std::string::npos) << full.err;
    disk.Free();
    if (std::string(c.owner) == "postgres") BackFromItsRecovery(server);
    const Progress p = OldOrNew(site->before(), site->Rows());
    EXPECT_EQ(p.broken, 0) << p.firstBroken;
    EXPECT_GT(p.changed, 0) << "the chunks before the disk filled must stay committed";
    EXPECT_LT(p.changed, p.toChange) << "the disk must fill before the run ends";
    EXPECT_EQ(DamageAfterTheFailure(*site), "");
    std::printf("[%s] disk full after %d of %d rows (%.2f s); the run said: %s", c.name, p.changed,
                p.toChange, full.seconds, full.err.c_str());

    const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Difference(expected, site->Rows()), "");
    EXPECT_EQ(site->Validate(), "");
  }
}

}  // namespace
}  // namespace reliability
