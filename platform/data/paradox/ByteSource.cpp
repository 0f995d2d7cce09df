/*
 * Serves reads at an offset from memory or from an open file. Both kinds shorten a read that
 * crosses the end and return the count copied, 0 from the end onwards.
 */
#include "platform/data/paradox/ByteSource.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform::data::paradox {

size_t MemorySource::ReadAt(uint64_t offset, size_t n, uint8_t* out) const {
  if (offset >= bytes_.size()) return 0;
  const size_t available = bytes_.size() - static_cast<size_t>(offset);
  const size_t count = n < available ? n : available;
  if (count > 0) std::memcpy(out, bytes_.data() + offset, count);
  return count;
}

// The size is fixed here, so bytes appended to the file later stay out of reach.
FileSource::FileSource(int fd) : fd_(fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) throw std::system_error(errno, std::generic_category(), "fstat");
  size_ = static_cast<uint64_t>(st.st_size);
}

size_t FileSource::ReadAt(uint64_t offset, size_t n, uint8_t* out) const {
  if (offset >= size_) return 0;
  // Subtracting avoids overflow in offset + n: size 100, offset 90, n 20 gives 10.
  if (n > size_ - offset) n = static_cast<size_t>(size_ - offset);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "read");
    }
    if (got == 0) break;  // the file shrank under us
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace platform::data::paradox
