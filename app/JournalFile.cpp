/*
 * Opens a journal and vets it through the descriptor already held, so the checks see the file that
 * will be used. Reads go through pread and leave the file offset alone. A refusal closes the
 * descriptor and drops a file this call created; on success the descriptor passes to the caller.
 */
#include "app/JournalFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Exception.h"

using platform::Exception;
using platform::PrivateFile;

namespace {

// Device and inode are compared, not names, so a hard link or another spelling of the path still
// matches. A path that stat can't reach counts as a different file.
bool SameFile(const PrivateFile& opened, const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == opened.device && st.st_ino == opened.inode;
}

// The first line, up to the header's length and its line end.
bool StartsWithHeader(int fd, const std::string& header) {
  // One byte beyond the header, for its line end: a 52-character header reads 53 bytes. A shorter
  // file leaves fewer and fails the comparison.
  std::string start(header.size() + 1, '\0');
  size_t done = 0;
  while (done < start.size()) {
    const ssize_t n = ::pread(fd, start.data() + done, start.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  start.resize(done);
  return start == header + "\n" || start == header + "\r";
}

// Whether the last byte is a line end: a journal a crash cut short, or left
// with zeros at its end, must not have records appended to its broken line.
bool EndsWithLineEnd(int fd, off_t size) {
  char last = 0;
  for (;;) {
    // The caller must rule out an empty file first, or the offset would be -1.
    const ssize_t n = ::pread(fd, &last, 1, size - 1);
    if (n < 0 && errno == EINTR) continue;
    return n == 1 && last == '\n';
  }
}

}  // namespace

PrivateFile OpenJournalFile(const std::string& file, bool forWriting, const std::string& header,
                            const std::vector<std::string>& tableFiles) {
  PrivateFile opened = platform::OpenPrivateFile(file, forWriting, "journal");
  const auto refuse = [&](const std::string& why) -> Exception {
    // Removed before the close: while the descriptor is open its inode can't be reused, so
    // SameFile can't mistake another file for it.
    if (opened.created) RemoveCreatedJournal(file, opened);
    ::close(opened.fd);
    return Exception("The journal " + file + " was not used: " + why);
  };
  for (const std::string& tableFile : tableFiles)
    if (SameFile(opened, tableFile)) throw refuse("it is the table's own file " + tableFile);
  // An empty file passes, having no header yet.
  if (opened.size > 0 && !StartsWithHeader(opened.fd, header))
    throw refuse("it holds something else than a journal (its first line is not \"" + header + "\")");
  if (forWriting && opened.size > 0 && !EndsWithLineEnd(opened.fd, opened.size))
    throw refuse("its last line is cut short, as a crash can leave it. Give this run a new journal; "
                 "--undo " + file + " --so-linhas-boas undoes the lines before the damage");
  return opened;
}

void RemoveCreatedJournal(const std::string& file, const PrivateFile& opened) {
  if (opened.created && SameFile(opened, file)) ::unlink(file.c_str());
}
