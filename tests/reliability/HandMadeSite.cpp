#include "tests/reliability/HandMadeSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace reliability {

testsupport::Environment HandMadeSite::Env() const {
  testsupport::Environment env = WorkDir::Env();
  env.emplace_back("ODBCINI", file("odbc.ini"));
  return env;
}

void HandMadeSite::PostgresDsn(const std::string& port, const std::string& database) const {
  testsupport::WriteFile(file("odbc.ini"), "[ajc]\nDriver=AJC PostgreSQL\nServername=127.0.0.1\nPort=" +
                                                    port + "\nDatabase=" + database +
                                                    "\nProtocol=7.4-1\n");
}

namespace {

int Listener(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error("can't bind a loopback port");
  if (backlog > 0 && listen(fd, backlog) != 0) throw std::runtime_error("listen failed");
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// The kernel completes the handshakes into the backlog; nobody ever accepts.
SilentServer::SilentServer() { fd_ = Listener(64, port_); }
SilentServer::~SilentServer() { close(fd_); }

int ClosedPort() {
  int port = 0;
  close(Listener(0, port));  // bound, never listened on, closed: refused
  return port;
}

}  // namespace reliability
