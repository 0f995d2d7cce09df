#pragma once
// Byte-level looks at table files, for tests that check nothing else changed.

#include <sys/stat.h>

#include <string>
#include <vector>

namespace pxtest {

struct Snapshot {
  std::string bytes;
  struct timespec mtime;
};
Snapshot Take(const std::string& path);
// True when the file holds the same bytes and was not written since.
bool Unchanged(const std::string& path, const Snapshot& before);

// Offsets where two equally long files differ.
std::vector<size_t> Differences(const std::string& a, const std::string& b);

// The position of a byte of a .DB file within its record: -1 in the header
// or a block header.
long OffsetInRecord(const std::string& bytes, size_t position);

// Overwrites bytes of a file in place.
void Poke(const std::string& path, size_t offset, const std::string& bytes);

}  // namespace pxtest
