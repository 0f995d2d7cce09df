#pragma once
// Opening files that others may have placed or replaced: settings, alias and
// passwords files, and the run's journal. Nothing here blocks on a FIFO or a
// device, reads without bound, or writes through a symbolic link.

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/base/Exception.h"

namespace platform {

struct SmallFileRules {
  bool followSymlink = true;  // a link the user made to their own file is fine
  bool ownedByUser = false;   // the file's owner must be this process's user
  bool privateToUser = false; // neither group nor others may have any access
  size_t maxBytes = 1 << 20;  // far above any real configuration file
};

// Why a file was not read; the message names the file and says why.
class EFileRefused : public Exception {
 public:
  enum class Reason { SystemError, Directory, NotRegular, OtherOwner, OpenToOthers, TooLarge, Changed, Symlink };
  EFileRefused(std::string message, Reason reason, int error = 0)
      : Exception(std::move(message)), reason_(reason), error_(error) {}
  Reason reason() const { return reason_; }
  int error() const { return error_; }  // errno for SystemError

 private:
  Reason reason_;
  int error_;
};

// The whole text of a small regular file, or nullopt when there is no file of
// that name. Anything else (a FIFO, a device, a directory, too large, no
// permission) throws EFileRefused naming the file and the reason.
std::optional<std::string> ReadSmallFile(const std::string& path, const SmallFileRules& rules = {});

// Whether `path` names nothing at all (ENOENT, or a missing directory on the way).
bool IsMissing(int error);

// A file holding the user's own data, opened without following a symbolic
// link and without blocking: a regular file owned by this process's user that
// neither group nor others may write. `create` makes it, mode 0600, when it
// does not exist; opened for writing, it is open for reading too, and every
// write appends. Throws platform::Exception naming `what` and the file.
struct PrivateFile {
  int fd = -1;
  bool created = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
};
PrivateFile OpenPrivateFile(const std::string& path, bool forWriting, const std::string& what);

// Overwrites the bytes in a way the compiler keeps, then empties the string.
void WipeString(std::string& s) noexcept;

}  // namespace platform
