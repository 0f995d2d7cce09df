// Every error path of a run, with a known password: the password appears in
// nothing the program prints and in no file it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include "tests/support/Child.h"
#include "tests/reliability/HandMadeSite.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

namespace fs = std::filesystem;

constexpr const char* kKnown = "Kx9-segredo-#42";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The password in no output and in no file under `dir` but senhas.ini itself.
void ExpectNowhere(const std::string& password, const ProcessResult& run, const std::string& dir) {
  EXPECT_EQ(run.out.find(password), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find(password), std::string::npos) << run.err;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename() == "senhas.ini") continue;
    EXPECT_EQ(testsupport::ReadFile(e.path().string()).find(password), std::string::npos)
        << "in " << e.path();
  }
}

struct Case {
  const char* what;
  const char* needs;  // the environment variable of the server it needs, or ""
  std::function<void(HandMadeSite&)> make;
  bool realPassword = false;  // the server's own, so the login succeeds
  int exitCode = 1;           // 3: no server to reach
};

TEST(Secrets, NoErrorPathShowsOrWritesThePassword) {
  const std::string fbServer = Env("AJC_FB_HOST").empty() ? "127.0.0.1" : Env("AJC_FB_HOST");
  const std::string fb = fbServer + "/" + Env("AJC_FB_PORT") + ":" + Env("AJC_FB_DIR");
  const std::string ib = "[Duromi]\nDRIVER=INTERBASE\nLOCK TIMEOUT=2\n";
  const std::string ms = "[Fornecedores]\nDRIVER=MSSQL\nODBC DSN=ajc\nLOCK TIMEOUT=2\n";
  const std::string closed = std::to_string(ClosedPort());
  const Case cases[] = {
      {"Firebird, password refused", "AJC_FB_PORT",
       [&](HandMadeSite& s) { s.Aliases(ib); s.Settings("Interbase", fb + "/nenhum.fdb"); }},
      {"Firebird, no such database", "AJC_FB_PORT",
       [&](HandMadeSite& s) { s.Aliases(ib); s.Settings("Interbase", fb + "/nenhum.fdb"); }, true},
      {"Firebird, nothing listening", "",
       [&](HandMadeSite& s) { s.Aliases(ib); s.Settings("Interbase", "127.0.0.1/" + closed + ":/x.fdb"); },
       false, 3},
      {"PostgreSQL, password refused", "AJC_PG_PORT",
       [&](HandMadeSite& s) {
         s.Aliases(ms); s.PostgresDsn(Env("AJC_PG_PORT"), "postgres");
         s.Settings("MSSQL", "Fornecedores", Env("AJC_PG_USER"));
       }},
      {"PostgreSQL, no such database", "AJC_PG_PORT",
       [&](HandMadeSite& s) {
         s.Aliases(ms); s.PostgresDsn(Env("AJC_PG_PORT"), "nenhum");
         s.Settings("MSSQL", "Fornecedores", Env("AJC_PG_USER"));
       }, true},
      {"PostgreSQL, no supplier table", "AJC_PG_PORT",
       [&](HandMadeSite& s) {
         s.Aliases(ms); s.PostgresDsn(Env("AJC_PG_PORT"), "postgres");
         s.Settings("MSSQL", "Fornecedores", Env("AJC_PG_USER"));
       }, true},
      {"PostgreSQL, nothing listening", "ODBCSYSINI",
       [&](HandMadeSite& s) {
         s.Aliases(ms); s.PostgresDsn(closed, "postgres"); s.Settings("MSSQL", "Fornecedores", "ajc");
       }, false, 3},
      {"unknown alias", "",
       [&](HandMadeSite& s) { s.Aliases(ms); s.Settings("MSSQL", "Inexistente", "ajc"); }},
      {"malformed alias file", "",
       [&](HandMadeSite& s) { s.Aliases("[Fornecedores\nDRIVER MSSQL\n"); s.Settings("MSSQL", "Fornecedores"); }},
      {"senhas.ini readable by others", "",
       [&](HandMadeSite& s) {
         s.Aliases(ms); s.Settings("MSSQL", "Fornecedores");
         s.Passwords(kKnown, 0644);
       }},
  };
  int ran = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs[0] && Env(c.needs).empty()) continue;
    const std::string password =
        !c.realPassword ? kKnown : std::string(c.what).rfind("Firebird", 0) == 0 ? Env("AJC_FB_PASSWORD")
                                                                                : Env("AJC_PG_PASSWORD");
    HandMadeSite site;
    site.Passwords(password);
    c.make(site);
    const ProcessResult run = RunCli(site.dir(), {"--journal", site.file("journal.csv")}, site.Env(), 120);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out;
    ExpectNowhere(password, run, site.dir());
    std::printf("[secrets] %s: %s\n", c.what, run.err.substr(0, run.err.find('\n')).c_str());
    ++ran;
  }
  std::printf("[secrets] %d error paths run with a known password\n", ran);
}

// Errors met in the middle of a run, with a journal being written: a row held
// by another user.
TEST(Secrets, ALockMetMidRunShowsNoPassword) {
  struct Backend {
    const char* name;
    std::function<std::unique_ptr<Site>()> make;
    const char* password;
  };
  const Backend backends[] = {
      {"Firebird", [] { return MakeFirebirdSite(MakeSuppliers(200, 19), 1); }, "AJC_FB_PASSWORD"},
      {"PostgreSQL", [] { return MakePostgresSite(MakeSuppliers(200, 20), 1); }, "AJC_PG_PASSWORD"},
  };
  for (const Backend& b : backends) {
    SCOPED_TRACE(b.name);
    auto site = b.make();
    if (!site) continue;
    const std::vector<Supplier> expected = Adjusted(site->before());
    size_t held = expected.size() / 2;
    while (expected[held] == site->before()[held]) ++held;
    site->HoldRow(site->before()[held].fornecedor);
    const ProcessResult run =
        RunCli(site->WorkDir(), {"--journal", site->WorkDir() + "/journal.csv"}, site->Env(), 120);
    site->ReleaseRow();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("Record locked by another user."), std::string::npos) << run.err;
    ExpectNowhere(Env(b.password), run, site->WorkDir());
  }
}

// Where `needle` sits in the memory of process `pid`: one line per copy, with
// the mapping it is in.
std::vector<std::string> CopiesInMemory(pid_t pid, const std::string& needle) {
  std::vector<std::string> found;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    ADD_FAILURE() << "can't read the memory of " << pid;
    return found;
  }
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, name;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields, name);
    if (perms[0] != 'r' || name.find("[vvar") != std::string::npos) continue;
    const unsigned long start = std::stoul(range.substr(0, range.find('-')), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
    std::string bytes(end - start, '\0');
    const ssize_t n = ::pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(start));
    if (n <= 0) continue;
    bytes.resize(static_cast<size_t>(n));
    for (size_t at = bytes.find(needle); at != std::string::npos; at = bytes.find(needle, at + 1)) {
      std::string before = bytes.substr(at < 24 ? 0 : at - 24, at < 24 ? at : 24);
      for (char& ch : before)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E) ch = '.';
      found.push_back(range + " " + perms + name + " after \"" + before + "\"");
    }
  }
  ::close(mem);
  return found;
}

// A run that has opened its connection and written rows, stopped while it
// waits for a row another user holds: its memory holds no copy of the password
// but those the driver keeps for the connection's life. psqlODBC and libpq
// keep three (the driver's connection info, libpq's options and its
// connection); the Firebird client keeps none.
TEST(Secrets, ARunningRunHoldsNoPasswordInMemory) {
  struct Backend {
    const char* name;
    std::function<std::unique_ptr<Site>()> make;
    const char* password;
    size_t driverKeeps;
  };
  const Backend backends[] = {
      {"Firebird", [] { return MakeFirebirdSite(MakeSuppliers(200, 19), 120); }, "AJC_FB_PASSWORD", 0},
      {"PostgreSQL", [] { return MakePostgresSite(MakeSuppliers(200, 20), 120); }, "AJC_PG_PASSWORD", 3},
  };
  for (const Backend& b : backends) {
    SCOPED_TRACE(b.name);
    auto site = b.make();
    if (!site) continue;
    const std::string password = Env(b.password);
    const std::vector<Supplier> expected = Adjusted(site->before());
    size_t held = expected.size() / 2;
    while (expected[held] == site->before()[held]) ++held;
    site->HoldRow(site->before()[held].fornecedor);
    const std::string journal = site->WorkDir() + "/journal.csv";
    // The tests' own environment holds the password: not the run's.
    auto env = site->Env();
    env.emplace_back("AJC_FB_PASSWORD", "");
    env.emplace_back("AJC_PG_PASSWORD", "");
    Child run(CliProgram(), {"--journal", journal}, site->WorkDir(), env);
    // Rows before the held one are written once their lines are in the journal;
    // the run then waits on the held row for its lock time-out.
    bool waiting = false;
    while (!waiting && ::kill(run.pid(), 0) == 0) {
      std::error_code ec;
      waiting = fs::exists(journal, ec) && testsupport::ReadFile(journal).find("\n\"") != std::string::npos;
      if (!waiting) ::usleep(10000);
    }
    ASSERT_TRUE(waiting) << "the run ended before it wrote a row";
    run.Signal(SIGSTOP);
    const std::vector<std::string> copies = CopiesInMemory(run.pid(), password);
    run.Signal(SIGKILL);
    run.Wait(60);
    site->ReleaseRow();
    std::string where;
    for (const std::string& c : copies) where += "\n  " + c;
    EXPECT_LE(copies.size(), b.driverKeeps) << copies.size() << " copies of the password:" << where;
    for (const std::string& c : copies)
      EXPECT_EQ(c.find("password="), std::string::npos) << "the parameter line is still there: " << c;
    std::printf("[secrets] %s: %zu copies of the password in a running run's memory%s\n", b.name,
                copies.size(), where.c_str());
  }
}

}  // namespace
}  // namespace reliability
