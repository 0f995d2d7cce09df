/*
 * Mounts a size-limited tmpfs and uses statvfs to measure it while a filler file takes up its
 * space. A refused mount is not thrown but recorded, so callers check mounted() before they fill
 * or measure.
 */
#include "tests/reliability/SmallDisk.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace reliability {

// dir_ is declared before path_, so it is ready when the default path is built from it.
SmallDisk::SmallDisk(int kib, const std::string& at) : path_(at.empty() ? dir_.file("disk") : at) {
  mkdir(path_.c_str(), 0755);
  const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
  mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  if (!mounted_) error_ = std::string("can't mount a tmpfs: ") + std::strerror(errno);
}

SmallDisk::~SmallDisk() {
  // Runs before dir_ is destroyed; the lazy detach succeeds even while files on the disk are still
  // open.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

uint64_t SmallDisk::UsedBytes() const {
  struct statvfs s {};
  if (statvfs(path_.c_str(), &s) != 0) throw std::runtime_error("statvfs failed");
  return static_cast<uint64_t>(s.f_blocks - s.f_bfree) * s.f_frsize;
}

bool SmallDisk::GiveTo(const char* user) {
  const passwd* pw = getpwnam(user);
  return pw && chown(path_.c_str(), pw->pw_uid, pw->pw_gid) == 0;
}

uint64_t SmallDisk::FreeBytes() const {
  struct statvfs s {};
  if (statvfs(path_.c_str(), &s) != 0) throw std::runtime_error("statvfs failed");
  return static_cast<uint64_t>(s.f_bavail) * s.f_frsize;
}

void SmallDisk::Fill(uint64_t leave) {
  const std::string filler = path_ + "/filler";
  const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) throw std::runtime_error("can't create " + filler);
  const std::vector<char> page(4096, 'x');
  // Free space is measured again before each write: with 20480 bytes free and 8192 to leave, three
  // full pages go in.
  while (FreeBytes() > leave) {
    const uint64_t room = FreeBytes() - leave;
    const size_t n = room < page.size() ? static_cast<size_t>(room) : page.size();
    if (write(fd, page.data(), n) <= 0) break;
  }
  close(fd);
}

void SmallDisk::Free() { unlink((path_ + "/filler").c_str()); }

}  // namespace reliability
