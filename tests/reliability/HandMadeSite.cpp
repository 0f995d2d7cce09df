/*
 * Writes the private odbc.ini for a run and plays its bad servers on loopback: one refuses, one
 * stays silent, one goes quiet after a first reply. Their ports all come from Listener. The relay
 * has an accepting thread and a thread per connection, which share stopping_ and look at it
 * between polls, so its destructor can join them even when no traffic arrives.
 */
#include "tests/reliability/HandMadeSite.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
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
                                                    "\nProtocol=7.4-1\n"
                                                    "ConnSettings=SET client_encoding TO 'WIN1252'\n");
}

namespace {

int Listener(int backlog, int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port makes bind pick a free one; getsockname then stores it in this same struct for
  // the caller.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
    throw std::runtime_error("can't bind a loopback port");
  // A backlog of 0 leaves the socket bound but not listening, as ClosedPort needs.
  if (backlog > 0 && listen(fd, backlog) != 0) throw std::runtime_error("listen failed");
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// The kernel completes the handshakes into the backlog; nobody ever accepts.
SilentServer::SilentServer() { fd_ = Listener(64, port_); }
SilentServer::~SilentServer() { close(fd_); }

MuteAfterFirstReply::MuteAfterFirstReply(int serverPort) : serverPort_(serverPort) {
  fd_ = Listener(16, port_);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) relays_.emplace_back([this, client] { Relay(client); });
    }
  });
}

MuteAfterFirstReply::~MuteAfterFirstReply() {
  stopping_ = true;
  // The acceptor goes first: once it has ended, relays_ can't grow under the loop below.
  acceptor_.join();
  for (std::thread& relay : relays_) relay.join();
  close(fd_);
}

void MuteAfterFirstReply::Relay(int client) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(serverPort_));
  if (server >= 0 && connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    bool replied = false;
    char buffer[65536];
    while (!stopping_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0) continue;
      // Any event counts, a hang-up or error too: the read then returns 0 or less and ends the
      // relay.
      if (p[0].revents != 0) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0 || write(server, buffer, static_cast<size_t>(n)) != n) break;
      }
      if (p[1].revents != 0) {
        const ssize_t n = read(server, buffer, sizeof buffer);
        if (n <= 0) break;
        // The first reply is whatever one read returns, up to 65536 bytes. Later ones are still
        // read but dropped, so the client sees an open, silent connection, not a closed one.
        if (!replied && write(client, buffer, static_cast<size_t>(n)) != n) break;
        replied = true;  // what the server says from now on is kept back
      }
    }
  }
  if (server >= 0) close(server);
  close(client);
}

int ClosedPort() {
  int port = 0;
  close(Listener(0, port));  // bound, never listened on, closed: refused
  return port;
}

}  // namespace reliability
