// SIGTERM and SIGINT to ajustar-cgc-cli in the middle of a run: it stops after
// the row being written, says how far it got, and exits with 128 + the signal;
// the rows before hold their new values, the rest their old ones, and a new
// run finishes the work. On a terminal it shows its progress, elsewhere not.
// On a server the signal never reaches the client library: every thread of
// the program, the library's own included, holds both signals blocked.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/Child.h"
#include "tests/reliability/Sites.h"

namespace reliability {

using testsupport::Child;
using testsupport::CliProgram;
using testsupport::ProcessResult;
using testsupport::RunCli;

namespace {

// Large enough that a run lasts far longer than a signal takes to arrive.
constexpr int kRows = 100000;

// 0 while the file does not exist yet.
int LineCount(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The rows a run stopped after `written` visited rows leaves: those with a CGC
// are visited in supplier-code order.
std::vector<Supplier> StoppedAfter(const std::vector<Supplier>& byCode, int written) {
  std::vector<Supplier> rows = byCode;
  int visited = 0;
  for (Supplier& row : rows)
    if (row.cgc && visited < written) {
      row = Adjusted(row);
      ++visited;
    }
  return rows;
}

// The rows to visit, from the stop's message; -1 when it is another. Row by
// row, every row visited is a row written.
int Stopped(const std::string& err, int* written) {
  static const std::regex said(
      "Processo interrompido: (\\d+) de (\\d+) linhas visitadas, (\\d+) gravadas?; "
      "as demais ficaram como estavam\\.\n");
  std::smatch m;
  if (!std::regex_match(err, m, said) || m[1] != m[3]) return -1;
  *written = std::stoi(m[3]);
  return std::stoi(m[2]);
}

struct ThreadSignals {
  std::string name;
  uint64_t blocked = 0;  // bit n-1: signal n
};

// Each thread of `pid`.
std::vector<ThreadSignals> BlockedSignals(pid_t pid) {
  std::vector<ThreadSignals> threads;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    ThreadSignals thread;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:\t", 0) == 0) thread.name = line.substr(6);
      if (line.rfind("SigBlk:", 0) == 0) thread.blocked = std::stoull(line.substr(7), nullptr, 16);
    }
    threads.push_back(thread);
  }
  return threads;
}

bool Blocks(uint64_t mask, int signal) { return (mask >> (signal - 1) & 1) != 0; }

TEST(StopSignal, SigtermStopsAfterARowAndTheRestStaysOld) {
  auto site = MakeParadoxSite(MakeSuppliers(kRows, 11));
  const std::string journal = site->WorkDir() + "/ajuste.csv";
  Child run(CliProgram(), {"--journal", journal}, site->WorkDir(), site->Env());
  // Each journal line reaches the file before its row is written: past the
  // header line, the run is writing rows.
  while (LineCount(journal) < 2 && run.SecondsRunning() < 120) usleep(1000);
  run.Signal(SIGTERM);
  const ProcessResult stopped = run.Wait(600);

  ASSERT_TRUE(stopped.exited) << "ended by the signal itself";
  EXPECT_EQ(stopped.exitCode, 128 + SIGTERM);
  EXPECT_EQ(stopped.out, "");
  int written = 0;
  const int toVisit = Stopped(stopped.err, &written);  // nothing else: stderr is no terminal
  ASSERT_GT(toVisit, 0) << stopped.err;
  EXPECT_GT(written, 0);
  EXPECT_LT(written, toVisit) << "stopped before the last row";
  EXPECT_EQ(Difference(StoppedAfter(site->before(), written), site->Rows()), "");
  EXPECT_EQ(site->Validate(), "");
  EXPECT_LE(LineCount(journal) - 1, written) << "no journal line for a row left unwritten";

  const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Difference(Adjusted(site->before()), site->Rows()), "");
}

// Firebird's client library shuts down every connection on a signal that
// reaches it. Several runs, both signals, each sent as the run writes its
// first rows: once, 5 runs in 6 ended "Lost the connection".
TEST(StopSignal, AFirebirdRunStopsAfterARowOnEitherSignal) {
  auto site = MakeFirebirdSite(MakeSuppliers(20000, 14));
  if (!site) GTEST_SKIP() << "no Firebird test server";
  for (int round = 0; round < 6; ++round) {
    const int signal = round % 2 == 0 ? SIGTERM : SIGINT;
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signal));
    site->Reset();
    const std::string journal = site->WorkDir() + "/ajuste-" + std::to_string(round) + ".csv";
    Child run(CliProgram(), {"--journal", journal}, site->WorkDir(), site->Env());
    while (LineCount(journal) < 2 && run.SecondsRunning() < 120) usleep(1000);
    // The connection is open and rows are being written: its threads are there,
    // and every one holds both signals blocked; the run takes them between rows.
    int threads = 0;
    for (const ThreadSignals& t : BlockedSignals(run.pid())) {
      ++threads;
      EXPECT_TRUE(Blocks(t.blocked, SIGINT) && Blocks(t.blocked, SIGTERM))
          << "thread " << t.name << " may take a stop signal: blocked " << std::hex << t.blocked;
    }
    EXPECT_GE(threads, 3) << "the run's and the connection's (the call watchdog's, the client library's)";
    run.Signal(signal);
    const ProcessResult stopped = run.Wait(600);

    ASSERT_TRUE(stopped.exited) << "ended by the signal itself";
    EXPECT_EQ(stopped.exitCode, 128 + signal) << stopped.err;
    EXPECT_EQ(stopped.out, "");
    int written = 0;
    const int toVisit = Stopped(stopped.err, &written);
    ASSERT_GT(toVisit, 0) << stopped.err;
    EXPECT_GT(written, 0);
    EXPECT_LT(written, toVisit) << "stopped before the last row";
    EXPECT_EQ(Difference(StoppedAfter(site->before(), written), site->Rows()), "");
    EXPECT_LE(LineCount(journal) - 1, written) << "no journal line for a row left unwritten";
    if (::testing::Test::HasFailure()) break;
  }
  const ProcessResult again = RunCli(site->WorkDir(), {}, site->Env());
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Difference(Adjusted(site->before()), site->Rows()), "");
}

// The program on a pseudo-terminal: its stderr is a terminal.
struct TerminalRun {
  int status = -1;
  std::string output;
};

TerminalRun InterruptOnTerminal(const Site& site) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(site.WorkDir().c_str()) != 0) _exit(127);
    for (const auto& [name, value] : site.Env()) setenv(name.c_str(), value.c_str(), 1);
    const std::string program = CliProgram();
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  TerminalRun result;
  if (pid < 0) return result;
  bool interrupted = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 120'000) <= 0) break;  // never hang the suite
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended
    result.output.append(buffer, static_cast<size_t>(n));
    if (!interrupted && result.output.find("linhas/s") != std::string::npos) {
      kill(pid, SIGINT);  // as Ctrl-C sends it
      interrupted = true;
    }
  }
  close(master);
  int status = 0;
  kill(pid, SIGKILL);  // in case poll gave up; no effect on an ended one
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(StopSignal, OnATerminalProgressShowsAndCtrlCStops) {
  auto site = MakeParadoxSite(MakeSuppliers(kRows, 12));
  const TerminalRun run = InterruptOnTerminal(*site);
  EXPECT_EQ(run.status, 128 + SIGINT) << run.output;
  // "\r<done> de <rows> linhas, <rate> linhas/s, faltam m:ss", then the line cleared.
  EXPECT_TRUE(std::regex_search(run.output,
                                std::regex("\r\\d+ de \\d+ linhas, \\d+ linhas/s, faltam \\d+:\\d\\d ")))
      << run.output;
  int written = 0;
  const size_t said = run.output.find("Processo interrompido");
  ASSERT_NE(said, std::string::npos) << run.output;
  std::string message = run.output.substr(said);
  // The terminal turns the line end into CR LF.
  message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
  ASSERT_GT(Stopped(message, &written), 0) << message;
  EXPECT_EQ(Difference(StoppedAfter(site->before(), written), site->Rows()), "");
}

}  // namespace
}  // namespace reliability
