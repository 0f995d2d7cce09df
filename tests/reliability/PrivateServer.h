#pragma once
// A test server of the test's own, started by the project's script
// (tools/testenv/NAME.sh start|stop STATEDIR), so stopping or freezing it
// leaves the shared one to the other tests.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace reliability {

class PrivateServer {
 public:
  // Started at once unless `startNow` is false (to prepare its state directory first).
  explicit PrivateServer(std::string script, bool startNow = true);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool started() const { return started_; }
  std::string state() const { return dir_.file("server"); }
  std::string EnvFile() const { return state() + "/env"; }
  std::string Read(const std::string& file) const;  // STATEDIR/file, first word
  // The server's process and, for PostgreSQL, its backends.
  std::vector<pid_t> Processes() const;
  bool Start();
  void Stop();

 private:
  int Script(const char* action) const;
  std::string script_;
  testsupport::TempDir dir_;
  bool started_ = false;
};

// The newest installed PostgreSQL's programs (pg_ctl, psql, pg_isready).
std::string PostgresBin();

}  // namespace reliability
