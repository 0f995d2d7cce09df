/*
 * Lets a test prove which bytes of a file changed. A test takes a Snapshot before the code under
 * test runs and hands it to Unchanged afterwards, or compares two contents with Differences and
 * maps each position to its place in a record. Failing system calls throw std::runtime_error.
 */
#include "tests/paradox/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/TempDir.h"

namespace pxtest {

Snapshot Take(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("stat " + path);
  return {testsupport::ReadFile(path), st.st_mtim};
}

bool Unchanged(const std::string& path, const Snapshot& before) {
  const Snapshot now = Take(path);
  return now.bytes == before.bytes && now.mtime.tv_sec == before.mtime.tv_sec &&
         now.mtime.tv_nsec == before.mtime.tv_nsec;
}

std::vector<size_t> Differences(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) throw std::runtime_error("files of different sizes");
  std::vector<size_t> at;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

long OffsetInRecord(const std::string& bytes, size_t position) {
  const auto u8 = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(bytes[i])); };
  const size_t recordSize = u8(0) | (u8(1) << 8);
  const size_t headerSize = u8(2) | (u8(3) << 8);
  const size_t blockSize = u8(5) * 1024;
  if (position < headerSize) return -1;
  // With 3072-byte blocks and 96-byte records, a position 105 bytes into a block is 99 past the
  // 6-byte block header, so it is byte 3 of the second record.
  const size_t inBlock = (position - headerSize) % blockSize;
  if (inBlock < 6) return -1;
  return static_cast<long>((inBlock - 6) % recordSize);
}

void Poke(const std::string& path, size_t offset, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) throw std::runtime_error("open " + path);
  const ssize_t put = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  close(fd);
  // A short write counts as a failure too.
  if (put != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("pwrite " + path);
}

}  // namespace pxtest
