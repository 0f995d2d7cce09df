#pragma once
// Bounds the wait on a database server that stops answering. Client libraries
// wait on their sockets for as long as a server holds a connection open, even
// when it has frozen. A database arms this watchdog around each call into its
// driver; a call that outlives its limit has the connection's sockets shut
// down, so the library's wait ends with an error.
//
// One thread per connection, started only for connections that have sockets,
// and one for each connect.
//
// A connection's sockets are the ones the process has after its connect and
// did not have before (NewSockets). No client library tells them otherwise:
// Firebird's ISC API has no call that gives an attachment's socket, nor has
// ODBC (SQLGetInfo, SQLGetConnectAttr); psqlODBC's own attributes
// (65536-65551) give none, and neither it nor FreeTDS hands out its
// connection. The listing names only the connect's sockets because no other
// thread of the process opens a socket while a connect goes, and a database
// connects only with none of its tables open:
// - ajustar-cgc-cli: the main thread, which connects; the watchdogs, which
//   only shut sockets down; the ODBC cursor's chunk writer, which runs only
//   while a table is open and writes on the connection it was given.
// - ajustar-cgc: besides those, Qt's threads (the display probe's have ended
//   before Qt starts). The display's event reader reads the display
//   connection made at start-up; Qt's D-Bus thread opens a bus connection
//   only when the main thread asks for one and waits for it, which it does
//   not while it connects here (a connect runs on the main thread, from a
//   form's creation or a button's click, outside the loop).
// A platform plug-in from outside Qt could open sockets from threads of its
// own; such a socket opened in the moment of a connect would be shut down
// along with the connection's, and then only once a call on the connection
// has outlived its limit.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::data {

struct SocketHandle {
  int fd;
  ino_t inode;  // checked again before shutting it down: the number may have been reused
};

// The process's open sockets.
std::vector<SocketHandle> OpenSockets();
// Those of `after` not in `before`: what a connect opened.
std::vector<SocketHandle> NewSockets(const std::vector<SocketHandle>& before,
                                     const std::vector<SocketHandle>& after);

class CallWatchdog {
 public:
  explicit CallWatchdog(std::vector<SocketHandle> sockets);
  // For a connect, whose sockets are not known until it returns: `find` names
  // them when the limit passes (the sockets the connect has opened so far).
  explicit CallWatchdog(std::function<std::vector<SocketHandle>()> find);
  ~CallWatchdog();
  CallWatchdog(const CallWatchdog&) = delete;
  CallWatchdog& operator=(const CallWatchdog&) = delete;

  // Arms the watchdog for one call; disarmed when the returned guard goes.
  class Guard {
   public:
    // A watchdog without a thread (no sockets to shut) costs a test: a
    // Paradox run arms one around every row.
    Guard(CallWatchdog* dog, std::chrono::seconds limit)
        : dog_(dog != nullptr && dog->thread_.joinable() ? dog : nullptr) {
      if (dog_ != nullptr) Arm(limit);
    }
    ~Guard() {
      if (dog_ != nullptr) Disarm();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Whether the limit passed and the sockets were shut down.
    bool Fired() const;

   private:
    void Arm(std::chrono::seconds limit);
    void Disarm();

    CallWatchdog* dog_;
    // Guards nest (a database closing its tables): the outer one is restored.
    bool outerArmed_ = false;
    std::chrono::steady_clock::time_point outerDeadline_;
  };

 private:
  void Watch();

  std::vector<SocketHandle> sockets_;
  std::function<std::vector<SocketHandle>()> find_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool fired_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point deadline_;
  // What the thread sleeps until: arming need not wake it when it will wake
  // by the new deadline anyway, which keeps a call's cost to a lock.
  std::chrono::steady_clock::time_point sleepsUntil_ = std::chrono::steady_clock::time_point::max();
  std::thread thread_;
};

}  // namespace platform::data
