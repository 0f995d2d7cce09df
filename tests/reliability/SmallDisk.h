#pragma once
// A small tmpfs of the test's own, to fill up. Mounting needs root (CI runs
// as root); where it is refused, mounted() is false and the test skips.
// It is mounted on a directory of its own, or on `at` (made if missing), e.g.
// where a private server will keep its data, and may be given to the user the
// server runs as.

#include <cstdint>
#include <string>

#include "tests/support/TempDir.h"

namespace reliability {

class SmallDisk {
 public:
  explicit SmallDisk(int kib, const std::string& at = "");
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }
  uint64_t FreeBytes() const;
  uint64_t UsedBytes() const;
  bool GiveTo(const char* user);
  // A filler file takes all but `leave` bytes of what is free; Free removes it.
  void Fill(uint64_t leave = 0);
  void Free();

 private:
  testsupport::TempDir dir_;
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace reliability
