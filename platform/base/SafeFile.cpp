/*
 * Opens files by descriptor first and judges them afterwards with fstat, so the checks apply to
 * the very file that is read, whatever happens to its name meanwhile. ReadSmallFile returns a
 * bounded file's whole text, with a missing file as an empty result and other refusals as
 * EFileRefused. OpenPrivateFile hands back an open descriptor instead, creating the file when
 * asked to write. Fd closes the descriptor on each path that throws.
 */
#include "platform/base/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"

namespace platform {

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

// Owns one descriptor and closes it on destruction. release gives it up by setting fd_ to -1,
// after which the destructor does nothing.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { const int fd = fd_; fd_ = -1; return fd; }

 private:
  int fd_;
};

}  // namespace

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

std::optional<std::string> ReadSmallFile(const std::string& path, const SmallFileRules& rules) {
  using Reason = EFileRefused::Reason;
  const auto fail = [&](const std::string& why, Reason reason = Reason::SystemError,
                        int error = 0) -> EFileRefused {
    return EFileRefused("Cannot read " + path + ": " + why, reason, error);
  };
  // errno is copied first, because strerror and the building of the message may change it.
  const auto failed = [&]() -> EFileRefused {
    const int error = errno;
    return fail(std::strerror(error), Reason::SystemError, error);
  };
  // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could turn
  // it away.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (rules.followSymlink ? 0 : O_NOFOLLOW);
  Fd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    const int error = errno;
    if (IsMissing(error)) return std::nullopt;
    if (error == ELOOP && !rules.followSymlink) throw fail("it is a symbolic link", Reason::Symlink);
    throw fail(std::strerror(error), Reason::SystemError, error);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw failed();
  if (!S_ISREG(st.st_mode))
    throw fail("it is " + KindOf(st.st_mode) + ", not a regular file",
               S_ISDIR(st.st_mode) ? Reason::Directory : Reason::NotRegular);
  if (rules.ownedByUser && st.st_uid != ::geteuid())
    throw fail("it belongs to another user (uid " + std::to_string(st.st_uid) + ")", Reason::OtherOwner);
  // One bit of group or other access is enough to refuse: 0640 leaves 040 under the mask, 0600
  // leaves nothing.
  if (rules.privateToUser && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw fail("other users may read it", Reason::OpenToOthers);
  if (static_cast<unsigned long long>(st.st_size) > rules.maxBytes)
    throw fail("it is larger than " + std::to_string(rules.maxBytes) + " bytes", Reason::TooLarge);
  // Sized from fstat and read once, so no copy of the text is left behind in freed memory.
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (true) {
    // An empty file comes straight here, as does a full buffer. Only a read of 0 bytes at this
    // point proves that the text is complete.
    if (done == text.size()) {
      // The file grew since fstat: one byte more tells.
      char extra;
      const ssize_t n = ::read(fd.get(), &extra, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) { WipeString(text); throw failed(); }
      if (n == 0) break;
      WipeString(text);
      throw fail("it changed while it was read", Reason::Changed);
    }
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Wiping does not set errno, so failed() still reports the error of the read.
    if (n < 0) { WipeString(text); throw failed(); }
    // The file shrank since fstat: the text is cut to the bytes that arrived, and this is not
    // treated as an error.
    if (n == 0) { text.resize(done); break; }
    done += static_cast<size_t>(n);
  }
  return text;
}

// On success the caller owns the descriptor in the result, since PrivateFile has no destructor to
// close it.
PrivateFile OpenPrivateFile(const std::string& path, bool forWriting, const std::string& what) {
  const auto fail = [&](const std::string& why) -> Exception {
    return Exception("The " + what + " " + path + " was not used: " + why);
  };
  // Read as well when writing: what a file holds is checked before appending to it.
  const int access = forWriting ? (O_RDWR | O_APPEND) : O_RDONLY;
  const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  PrivateFile file;
  int fd = -1;
  // Open what is there; when nothing is, create it exclusively, so a link or a
  // file placed in between is never taken for ours.
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = ::open(path.c_str(), flags);
    if (fd >= 0) break;
    int error = errno;
    if (error == ENOENT && forWriting) {
      fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) { file.created = true; break; }
      error = errno;
      // Another process made the file between the two opens. The second attempt opens that one
      // like any existing file; if it has vanished and reappeared again, the loop ends with fd
      // still -1.
      if (error == EEXIST) continue;
    }
    if (error == ELOOP) throw fail("it is a symbolic link");
    // A FIFO nobody reads, opened for writing without blocking.
    if (error == ENXIO) throw fail("it is a FIFO or a device, not a regular file");
    throw fail(std::strerror(error));
  }
  if (fd < 0) throw fail("it appeared while it was being created");
  Fd guard(fd);
  // Removes the file only if this call created it; a file that was already there is left
  // untouched.
  const auto refuse = [&](const std::string& why) -> Exception {
    if (file.created) ::unlink(path.c_str());
    return fail(why);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw refuse("it is " + KindOf(st.st_mode) + ", not a regular file");
  if (st.st_uid != ::geteuid())
    throw refuse("it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  // Only write access by others is refused here, so 0644 passes and 0664 does not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw refuse("other users may write it. Restrict it with: chmod go-w " + path);
  // Blocking reads and writes from here: it is a regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.size = st.st_size;
  // Released last, so that any refusal above still closes the descriptor.
  file.fd = guard.release();
  return file;
}

void WipeString(std::string& s) noexcept {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace platform
