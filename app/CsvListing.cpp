/*
 * Builds a listing as CSV lines in held_ and sends them on in blocks, to a given stream or to a
 * private file. The constructor settles the target, accepts a file with content if its first line
 * is the listing's header, and empties it. Row appends lines, and Close has to be called at the
 * end: it writes the remainder and, for a file, syncs it. A file still open in the destructor
 * counts as abandoned and is emptied or removed. OneLine stands apart from this and escapes values
 * for the human listing.
 */
#include "app/CsvListing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/Journal.h"
#include "platform/base/Exception.h"
#include "platform/base/TextEncoding.h"

using platform::Exception;
using platform::data::FieldValue;

namespace {

constexpr size_t kWriteSize = 1 << 16;

// Whether the file `opened` is, as `path` names it now, starts with `header`
// and its line end. Read through a descriptor of its own: the listing's is
// opened for writing only.
bool StartsWithHeader(const std::string& path, const platform::PrivateFile& opened,
                      const std::string& header) {
  // O_NONBLOCK keeps the open from waiting if the name has become a FIFO, and O_NOFOLLOW makes it
  // fail on a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  std::string start(header.size() + 1, '\0');
  size_t done = 0;
  // The name may point to another file by now. Then nothing is read, `start` shrinks to empty and
  // the comparison below fails.
  if (::fstat(fd, &st) == 0 && st.st_dev == opened.device && st.st_ino == opened.inode) {
    while (done < start.size()) {
      const ssize_t n = ::pread(fd, start.data() + done, start.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  start.resize(done);
  return start == header + "\n";
}

// A null stays null, so that CsvLine can keep it apart from an empty string.
FieldValue Utf8(const FieldValue& value, const std::string& encoding) {
  if (!value) return std::nullopt;
  return platform::ToUtf8(*value, encoding);
}

}  // namespace

// Goes byte by byte. Other multi-byte characters pass through unchanged, since their bytes are all
// 0x80 or above.
std::string OneLine(std::string_view utf8, bool quoted) {
  std::string shown;
  shown.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    char escape[8];
    if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      // U+0080 to U+009F: a terminal may take them for commands
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned char>(utf8[++i]));
      shown += escape;
    } else if (quoted && (c == '"' || c == '\\')) {
      shown += '\\';
      shown += static_cast<char>(c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

CsvListing::CsvListing(const std::string& file, std::ostream& out) : file_(file) {
  if (file == "-") {
    out_ = &out;
  } else {
    opened_ = platform::OpenPrivateFile(file, true, "CSV listing");
    if (opened_.size > 0) {
      // The destructor does not run for a constructor that throws, so both failures here close the
      // descriptor themselves.
      if (!StartsWithHeader(file, opened_, kHeader)) {
        ::close(opened_.fd);
        throw Exception("The CSV listing " + file +
                        " was not used: it holds something else than a listing (its first line is "
                        "not \"" + kHeader + "\")");
      }
      if (::ftruncate(opened_.fd, 0) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        ::close(opened_.fd);
        throw Exception("Cannot write the CSV listing " + file + ": " + std::strerror(error));
      }
    }
  }
  // Held like a row, so it leaves with the first flush, ahead of them.
  held_ = std::string(kHeader) + "\n";
}

CsvListing::~CsvListing() {
  // Close sets fd to -1 once the sync has succeeded, so a finished listing is left alone.
  if (opened_.fd < 0) return;
  // Abandoned: no part of a listing is left that could pass for a whole one.
  if (opened_.created) {
    struct stat st {};
    // Removed only while the name still leads to the file that was opened, not to one put in its
    // place.
    if (::stat(file_.c_str(), &st) == 0 && st.st_dev == opened_.device && st.st_ino == opened_.inode)
      ::unlink(file_.c_str());
  } else if (::ftruncate(opened_.fd, 0) != 0) {
    // the error that abandoned the listing is the one reported
  }
  ::close(opened_.fd);
}

void CsvListing::Row(const std::string& encoding, const std::string& fornecedor,
                     std::string_view oldCgc, std::string_view newCgc, const FieldValue& oldTipo,
                     const FieldValue& newTipo, const char* situacao, const std::string& motivo) {
  held_ += CsvLine({Utf8(fornecedor, encoding), Utf8(std::string(oldCgc), encoding),
                    Utf8(std::string(newCgc), encoding), Utf8(oldTipo, encoding),
                    Utf8(newTipo, encoding), std::string(situacao),
                    motivo.empty() ? FieldValue() : FieldValue(motivo)});
  // Checked after a whole line is added, so a block can exceed 64 KiB by part of a row.
  if (held_.size() >= kWriteSize) Flush();
}

void CsvListing::Flush() {
  if (out_ != nullptr) {
    *out_ << held_;
    // Cleared before the check: text the stream refused is not sent again.
    held_.clear();
    if (!*out_) throw Exception("Cannot write the CSV listing to the standard output");
    return;
  }
  size_t done = 0;
  while (done < held_.size()) {
    const ssize_t n = ::write(opened_.fd, held_.data() + done, held_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Exception("Cannot write the CSV listing " + file_ + ": " + std::strerror(errno));
    // A write may take fewer bytes than asked; the loop goes on from there.
    done += static_cast<size_t>(n);
  }
  held_.clear();
}

void CsvListing::Close() {
  Flush();
  if (out_ != nullptr) {
    out_->flush();
    if (!*out_) throw Exception("Cannot write the CSV listing to the standard output");
    return;
  }
  if (::fdatasync(opened_.fd) != 0)
    throw Exception("Cannot write the CSV listing " + file_ + ": " + std::strerror(errno));
  const int fd = opened_.fd;
  // Given up before the close, so that the destructor neither closes it twice nor empties a
  // listing already synced.
  opened_.fd = -1;
  if (::close(fd) != 0)
    throw Exception("Cannot write the CSV listing " + file_ + ": " + std::strerror(errno));
}
