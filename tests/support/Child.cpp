/*
 * Starts a program in a child process, lets a test time it, signal it or wait for it, and collects
 * how it ended. The constructor forks and execs, Wait polls until the end or the limit, and the
 * destructor kills whatever was not waited for. pid_ carries the state: positive while the child
 * is still to be reaped, -1 afterwards. RunProcess and RunCli wrap one construction and one Wait.
 */
#include "tests/support/Child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace testsupport {

// Monotonic, so setting the system clock during a run does not distort the durations.
double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::string CliProgram() { return AJC_CLI; }

Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::string& cwd, const std::vector<std::pair<std::string, std::string>>& env) {
  const std::string out = output_.file("out"), err = output_.file("err");
  // Made here, not only in the child: a child killed before it opens them
  // still leaves two (empty) files to read.
  testsupport::WriteFile(out, "");
  testsupport::WriteFile(err, "");
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Made here, so that a child killed before it opens them still leaves them.
  testsupport::WriteFile(out, "");
  testsupport::WriteFile(err, "");
  // Taken before the fork, so the running time includes the start of the process.
  started_ = Now();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 marks a failure to set up the streams or the directory, 127 below a failed execv.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // The pointers refer to the child's own copy of argv, which lives until execv replaces the
    // process.
    std::vector<char*> raw;
    for (std::string& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
}

// Reaps the child after killing it, so no zombie stays behind. output_ is destroyed after this
// body, when the child can no longer write there.
Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

double Child::SecondsRunning() const { return Now() - started_; }

void Child::WaitRunning(double seconds) const {
  while (SecondsRunning() < seconds) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Does nothing once Wait has reaped the child, as the system may have given its pid to another
// process.
void Child::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

// May be called once per child; a second call throws.
ProcessResult Child::Wait(double limitSeconds) {
  ProcessResult o;
  if (pid_ <= 0) throw std::logic_error("waited twice");
  int status = 0;
  while (true) {
    // WNOHANG returns 0 while the child still runs, which leads on to the limit check and a short
    // sleep.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0) throw std::runtime_error("waitpid failed");
    // The limit counts from the start of the child, not from this call: with a limit of 10 and 4
    // seconds already gone, about 6 remain.
    if (Now() - started_ > limitSeconds) {
      o.overran = true;
      kill(pid_, SIGKILL);
      // Blocks until the killed child is reaped, which also fills status for the fields below.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  o.seconds = Now() - started_;
  o.exited = WIFEXITED(status);
  o.exitCode = o.exited ? WEXITSTATUS(status) : -1;
  o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  o.out = ReadFile(output_.file("out"));
  o.err = ReadFile(output_.file("err"));
  return o;
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, const Environment& env, double limitSeconds) {
  Child child(program, args, cwd, env);
  return child.Wait(limitSeconds);
}

ProcessResult RunCli(const std::string& cwd, const std::vector<std::string>& args,
                     const Environment& env, double limitSeconds) {
  return RunProcess(CliProgram(), args, cwd, env, limitSeconds);
}

}  // namespace testsupport
