/*
 * Runs a server through a shell script, which is given an action and a state directory, and learns
 * about the server from the files left in that directory. Start() records whether the script
 * succeeded, and the destructor stops the server. Processes() takes the pid file as its starting
 * point and finds the children in /proc.
 */
#include "tests/reliability/PrivateServer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace reliability {

PrivateServer::PrivateServer(std::string script, bool startNow) : script_(std::move(script)) {
  chmod(dir_.path().c_str(), 0755);  // the servers run as their own users
  if (startNow) Start();
}

// Stops even after a failed start; dir_ is destroyed only afterwards, so the script still finds
// its state directory.
PrivateServer::~PrivateServer() { Stop(); }

int PrivateServer::Script(const char* action) const {
  const std::string command = "bash '" + script_ + "' " + action + " '" + state() + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

bool PrivateServer::Start() {
  started_ = Script("start") == 0;
  return started_;
}
void PrivateServer::Stop() { Script("stop"); }

std::string PrivateServer::Read(const std::string& file) const {
  std::ifstream in(state() + "/" + file);
  std::string word;
  in >> word;
  return word;
}

std::vector<pid_t> PrivateServer::Processes() const {
  const pid_t server = static_cast<pid_t>(std::atoi(Read("pid").c_str()));
  std::vector<pid_t> pids = {server};
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The program name stands in parentheses and may itself hold spaces or ')', so parsing starts
    // after the last one: "812 (postgres) S 800" gives state S, parent 800.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == server)
      pids.push_back(static_cast<pid_t>(std::atoi(e.path().filename().c_str())));
  }
  return pids;
}

std::string PostgresBin() {
  // Version order puts 9.6 before 16, where plain text order would pick 9.6 as the last.
  FILE* p = popen("ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1", "r");
  char buffer[256] = {};
  if (p && fgets(buffer, sizeof buffer, p)) buffer[std::string(buffer).find('\n')] = 0;
  if (p) pclose(p);
  return buffer;
}

}  // namespace reliability
