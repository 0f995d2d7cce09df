// The client library logs network failures to the compiled-in /var/log/firebird,
// which root may write to. Before anything else runs, a test program running as
// root moves into a mount namespace of its own with a private directory over it,
// so the tests (and the programs they start) never touch the system's log. For
// other users that directory is closed anyway.

#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

class PrivateFirebirdLog {
 public:
  PrivateFirebirdLog() {
    if (geteuid() != 0 || !std::filesystem::is_directory("/var/log/firebird")) return;
    char dir[] = "/tmp/ajc-fblog-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    dir_ = dir;
    // Single-threaded still: static initialisation runs before main.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(dir, "/var/log/firebird", nullptr, MS_BIND, nullptr) != 0)
      abort();  // better no tests than tests that write to the system
  }
  ~PrivateFirebirdLog() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
};

const PrivateFirebirdLog privateLog;

}  // namespace
