// The floor for a Paradox run: one read of the file, the changed spans
// written, no locks and no checks.
//   bench-paradox-floor TABLE.DB
// Per data block in chain order: the rule applied to every record whose CGC
// holds a value, one pwrite from the first changed byte to the last. Blocks
// are read as the engine reads them at open: up to 64 consecutive blocks per
// pread while the chain runs through them in order. A run that wrote ends
// with fdatasync, as ours does.

#include <algorithm>
#include <vector>

#include "bench/ParadoxFile.h"

int main(int argc, char** argv) {
  constexpr const char* kWho = "bench-paradox-floor";
  constexpr std::uint32_t kBlocksPerRead = 64;
  if (argc != 2) bench::Fail(kWho, "usage: bench-paradox-floor TABLE.DB");
  const bench::ParadoxTable t = bench::OpenParadoxTable(kWho, argv[1]);
  const off_t fileSize = lseek(t.fd, 0, SEEK_END);
  std::vector<std::uint8_t> window(kBlocksPerRead * t.blockSize), old(t.blockSize);
  std::uint32_t first = 0;  // the first block in the window; 0: none
  std::vector<bool> seen(65536);
  long rows = 0, changed = 0;
  for (std::uint16_t b = t.firstBlock; b != 0 && !seen[b];) {
    seen[b] = true;
    if (first == 0 || b < first || b >= first + kBlocksPerRead) {
      first = b;
      const std::uint64_t from = t.BlockStart(b);
      std::uint64_t bytes = std::uint64_t{kBlocksPerRead} * t.blockSize;
      if (from + bytes > static_cast<std::uint64_t>(fileSize)) bytes = static_cast<std::uint64_t>(fileSize) - from;
      if (bytes < t.blockSize || pread(t.fd, window.data(), bytes, static_cast<off_t>(from)) != static_cast<ssize_t>(bytes))
        bench::Fail(kWho, "short read");
    }
    std::uint8_t* block = window.data() + std::size_t{b - first} * t.blockSize;
    const std::uint64_t start = t.BlockStart(b);
    std::copy(block, block + t.blockSize, old.begin());
    const int records = bench::ParadoxTable::Records(block, t.recordSize);
    for (int r = 0; r < records; ++r) {
      std::uint8_t* rec = block + 6 + r * t.recordSize;
      if (rec[t.cgc.offset] == 0) continue;  // CGC IS NOT NULL
      ++rows;
      bench::Adjust(t, rec);
    }
    if (bench::WriteChanged(kWho, t.fd, block, old.data(), t.blockSize, start)) ++changed;
    b = bench::U16(block);
  }
  if (changed != 0 && fdatasync(t.fd) != 0) bench::Fail(kWho, "fdatasync");
  close(t.fd);
  std::printf("rows %ld blocks written %ld\n", rows, changed);
  return 0;
}
