// Which file systems keep byte-range locks to each client: read from a
// mountinfo's lines, the longest mount point above the path deciding.
#include "platform/base/LockSharing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using platform::LocksMayNotBeShared;

// A mountinfo line: its mount point, options, type and the super block's options.
std::string Mount(const std::string& point, const std::string& type, const std::string& options = "rw",
                  const std::string& super = "rw") {
  // The fields before the lone "-" describe the mount, with its point fifth and its options sixth;
  // after it come the type, the source and the super block's options. The cases put nobrl,
  // local_lock and nolock in that last field.
  return "36 25 0:32 / " + point + " " + options + " shared:1 - " + type + " src " + super + "\n";
}

struct Case {
  const char* why;
  std::string mounts;
  const char* path;
  const char* fileSystem;  // nullptr: the locks are shared
  // Stays empty where the file system's type alone decides, as for sshfs or 9p; cifs and nfs are
  // told only with an option that keeps locks local.
  const char* option = "";
};

TEST(LockSharing, TheFileSystemsThatKeepLocksToEachClientAreTold) {
  const std::string root = Mount("/", "ext4");
  // Each case adds its mounts after the root's, so both lie above the path and the longer must
  // win. "/mnt/s" is no parent of "/mnt/sx/t.DB", which falls back to ext4. The \040 is
  // mountinfo's octal escape for a blank and must be decoded before comparing with the path.
  const Case cases[] = {
      {"a local disk", root, "/srv/dados/Cad_Fornecedores.DB", nullptr},
      {"sshfs", root + Mount("/mnt/s", "fuse.sshfs"), "/mnt/s/t.DB", "fuse.sshfs"},
      {"a FUSE block device", root + Mount("/mnt/n", "fuseblk"), "/mnt/n/t.DB", "fuseblk"},
      {"9p", root + Mount("/mnt/v", "9p"), "/mnt/v/t.DB", "9p"},
      {"SMB with byte-range locks", root + Mount("/mnt/w", "cifs"), "/mnt/w/t.DB", nullptr},
      {"SMB with nobrl", root + Mount("/mnt/w", "cifs", "rw", "rw,nobrl"), "/mnt/w/t.DB", "cifs", "nobrl"},
      {"NFS", root + Mount("/mnt/f", "nfs4"), "/mnt/f/t.DB", nullptr},
      {"NFS with local locks", root + Mount("/mnt/f", "nfs4", "rw", "rw,local_lock=all"), "/mnt/f/t.DB",
       "nfs4", "local_lock=all"},
      {"NFS without the lock manager", root + Mount("/mnt/f", "nfs", "rw", "rw,nolock"), "/mnt/f/t.DB",
       "nfs", "nolock"},
      {"the longest mount point wins", root + Mount("/mnt", "fuse.sshfs") + Mount("/mnt/local", "xfs"),
       "/mnt/local/t.DB", nullptr},
      {"a mount point is a whole name", root + Mount("/mnt/s", "fuse.sshfs"), "/mnt/sx/t.DB", nullptr},
      {"a blank in the mount point", root + Mount("/mnt/meus\\040dados", "fuse.sshfs"),
       "/mnt/meus dados/t.DB", "fuse.sshfs"},
      {"no mount above it", "", "/x/t.DB", nullptr},
  };
  for (const Case& c : cases) {
    std::istringstream mountinfo(c.mounts);
    const auto found = LocksMayNotBeShared(c.path, mountinfo);
    // Ends the whole test on a mismatch, so the result is never read when it is empty.
    ASSERT_EQ(found.has_value(), c.fileSystem != nullptr) << c.why;
    if (!found) continue;
    EXPECT_EQ(found->fileSystem, c.fileSystem) << c.why;
    EXPECT_EQ(found->option, c.option) << c.why;
  }
}

}  // namespace
