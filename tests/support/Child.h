#pragma once
// A program as a child process, the command-line program above all: started
// in a working directory with this process's environment plus `env`, no
// standard input, its output collected in files of a private directory (so a
// chatty child never blocks), and killed at any moment a test likes.

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace testsupport {

struct ProcessResult {
  bool exited = false;  // false: ended by a signal
  int exitCode = -1;
  int signal = 0;
  bool overran = false;  // still running at the limit, so killed
  double seconds = 0;
  std::string out, err;
};

class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::pair<std::string, std::string>>& env = {});
  ~Child();  // kills it if it still runs
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  double SecondsRunning() const;
  // Returns once it has been running for `seconds`, to within a fraction of a millisecond.
  void WaitRunning(double seconds) const;
  void Signal(int signal) const;
  // Waits for it to end; at `limitSeconds` it is killed, and the outcome says it overran.
  ProcessResult Wait(double limitSeconds);

 private:
  TempDir output_;
  pid_t pid_ = -1;
  double started_ = 0;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// `program` in `cwd`, to its end; killed at `limitSeconds`, which no correct
// run comes near: a run that overruns it is a hang.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const Environment& env = {},
                         double limitSeconds = 600);

// The command-line program built with these tests (ajustar-cgc-cli).
std::string CliProgram();
// The command-line program in `cwd`, as RunProcess.
ProcessResult RunCli(const std::string& cwd, const std::vector<std::string>& args = {},
                     const Environment& env = {}, double limitSeconds = 600);

double Now();  // seconds on the monotonic clock

}  // namespace testsupport
