// The floor for a Paradox run: one read of the file, the changed spans
// written, no locks and no checks.
//   bench-paradox-floor TABLE.DB
// Per data block in chain order: one pread, the rule applied to every record
// whose CGC holds a value, one pwrite from the first changed byte to the last.
// A run that wrote ends with fdatasync, as ours does.

#include <vector>

#include "bench/ParadoxFile.h"

int main(int argc, char** argv) {
  constexpr const char* kWho = "bench-paradox-floor";
  if (argc != 2) bench::Fail(kWho, "usage: bench-paradox-floor TABLE.DB");
  const bench::ParadoxTable t = bench::OpenParadoxTable(kWho, argv[1]);
  std::vector<std::uint8_t> block(t.blockSize), old(t.blockSize);
  std::vector<bool> seen(65536);
  long rows = 0, changed = 0;
  for (std::uint16_t b = t.firstBlock; b != 0 && !seen[b]; b = bench::U16(block.data())) {
    seen[b] = true;
    const std::uint64_t start = t.BlockStart(b);
    if (pread(t.fd, block.data(), t.blockSize, static_cast<off_t>(start)) != static_cast<ssize_t>(t.blockSize))
      bench::Fail(kWho, "short read");
    old = block;
    const int records = bench::ParadoxTable::Records(block.data(), t.recordSize);
    for (int r = 0; r < records; ++r) {
      std::uint8_t* rec = block.data() + 6 + r * t.recordSize;
      if (rec[t.cgc.offset] == 0) continue;  // CGC IS NOT NULL
      ++rows;
      bench::Adjust(t, rec);
    }
    std::size_t first = 0, last = t.blockSize;
    while (first < last && block[first] == old[first]) ++first;
    while (last > first && block[last - 1] == old[last - 1]) --last;
    if (first < last) {
      bench::WriteSpan(kWho, t.fd, &block[first], last - first, start + first);
      ++changed;
    }
  }
  if (changed != 0 && fdatasync(t.fd) != 0) bench::Fail(kWho, "fdatasync");
  close(t.fd);
  std::printf("rows %ld blocks written %ld\n", rows, changed);
  return 0;
}
