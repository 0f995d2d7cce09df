#pragma once
// A working directory made by hand for one run of ajustar-cgc-cli: Halvoren.ini,
// the configuration folder (aliases.ini, senhas.ini) and, for the ODBC kind, a
// private odbc.ini. For pointing the program at servers that are wrong,
// silent or gone; the environment the program needs comes from Env().

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/WorkDir.h"

namespace reliability {

class HandMadeSite : public testsupport::WorkDir {
 public:
  testsupport::Environment Env() const;

  void Settings(const std::string& tipo, const std::string& caminho,
                const std::string& usuario = "sa", const std::string& senhaBd = "Sim") const {
    WriteSettings({tipo, caminho, usuario, senhaBd});
  }
  void Aliases(const std::string& text) const { WriteAliases(text); }
  // senhas.ini with both keys set to `password`, mode 0600 (or `mode`).
  void Passwords(const std::string& password, int mode = 0600) const {
    WritePasswords({{"Interbase", password}, {"MSSQL", password}}, mode);
  }
  // A data source "ajc" on psqlODBC at 127.0.0.1:port (drivers: ODBCSYSINI).
  void PostgresDsn(const std::string& port, const std::string& database) const;
};

// A TCP port on 127.0.0.1 that takes connections and never says a word, for
// as long as the object lives.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A relay on 127.0.0.1 to a real server's port that passes the server's first
// reply on each connection and nothing after it: a server that answers the
// connect, then stops answering (frozen) during the login.
class MuteAfterFirstReply {
 public:
  explicit MuteAfterFirstReply(int serverPort);
  ~MuteAfterFirstReply();
  MuteAfterFirstReply(const MuteAfterFirstReply&) = delete;
  MuteAfterFirstReply& operator=(const MuteAfterFirstReply&) = delete;
  int port() const { return port_; }

 private:
  void Relay(int client);

  int serverPort_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::vector<std::thread> relays_;  // the acceptor's own
};

// A port on 127.0.0.1 nothing listens on.
int ClosedPort();

}  // namespace reliability
