#pragma once
// Whether the file system a path lies on passes byte-range locks between the
// machines that share it. A local disk does; some network and user-space file
// systems keep each client's locks to itself (FUSE, 9p, an SMB share mounted
// with nobrl, NFS with local locks), so two programs on two machines editing
// one table don't see each other's locks.

#include <istream>
#include <optional>
#include <string>

namespace platform {

struct UnsharedLocks {
  std::string fileSystem;  // its type, as the kernel names it ("fuse.sshfs", "cifs")
  std::string option;      // the mount option that keeps locks local; empty: the type does
};

// What tells that locks at `path` may not be shared; nothing when nothing
// does, or when the path's file system can't be found.
std::optional<UnsharedLocks> LocksMayNotBeShared(const std::string& path);
// The same for an absolute path without symbolic links, from the lines of a
// mountinfo file (proc(5)).
std::optional<UnsharedLocks> LocksMayNotBeShared(const std::string& realPath, std::istream& mountinfo);

}  // namespace platform
