#pragma once
// The one way the table reader reaches bytes: a file through pread, or bytes
// in memory (tests, the fuzz target). ReadAt never reads past Size().

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::data::paradox {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `n` bytes from `offset` into `out`; returns how many were
  // copied, fewer only at the end of the source. I/O errors throw
  // std::system_error.
  virtual size_t ReadAt(uint64_t offset, size_t n, uint8_t* out) const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, size_t n, uint8_t* out) const override;

 private:
  std::string_view bytes_;
};

// Reads an open file descriptor it does not own. The size is taken once, at
// construction: a table is read as it stood when it was opened.
class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd);
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, size_t n, uint8_t* out) const override;

 private:
  int fd_;
  uint64_t size_;
};

}  // namespace platform::data::paradox
