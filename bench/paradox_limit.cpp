// The limit for a Paradox run: the least code with the run's per-block work.
//   bench-paradox-limit TABLE.DB
// Reads the block chain once, keeps the rows whose CGC holds a value ordered by
// Fornecedor (stable, on the stored bytes; rows already in that order are
// not sorted, as the engine does), then per run of rows in
// consecutive blocks (at most 64 blocks and 4,096 rows, as the engine holds):
// takes one lock over the blocks (F_OFD_SETLK over their range past the data),
// reads them in one pread, checks each row's slot is live and holds the
// presented values, applies the rule, writes per block the span from the
// first changed byte to the last, and releases the lock. A run that wrote ends
// with fdatasync.

#include <algorithm>
#include <numeric>
#include <vector>

#include "bench/ParadoxFile.h"

namespace {

constexpr const char* kWho = "bench-paradox-limit";

bool SetLock(int fd, short type, std::uint64_t start, std::uint64_t length) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>((std::uint64_t{1} << 40) + start);
  l.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) bench::Fail(kWho, "usage: bench-paradox-limit TABLE.DB");
  const bench::ParadoxTable t = bench::OpenParadoxTable(kWho, argv[1]);

  // The presented rows: record offset and the three fields' bytes, in one slot each.
  const std::size_t slot = t.fornecedor.size + t.cgc.size + t.tipo.size;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint8_t> presented;
  std::vector<std::uint8_t> block(t.blockSize), old(t.blockSize);  // reading at open; a block as read
  std::vector<bool> seen(65536);
  for (std::uint16_t b = t.firstBlock; b != 0 && !seen[b]; b = bench::U16(block.data())) {
    seen[b] = true;
    const std::uint64_t start = t.BlockStart(b);
    if (pread(t.fd, block.data(), t.blockSize, static_cast<off_t>(start)) != static_cast<ssize_t>(t.blockSize))
      bench::Fail(kWho, "short read");
    const int records = bench::ParadoxTable::Records(block.data(), t.recordSize);
    for (int r = 0; r < records; ++r) {
      const std::uint8_t* rec = block.data() + 6 + r * t.recordSize;
      if (rec[t.cgc.offset] == 0) continue;  // CGC IS NOT NULL
      offsets.push_back(start + 6 + std::uint64_t(r) * t.recordSize);
      for (const bench::ParadoxField& f : {t.fornecedor, t.cgc, t.tipo})
        presented.insert(presented.end(), rec + f.offset, rec + f.offset + f.size);
    }
  }
  std::vector<std::uint32_t> order(offsets.size());
  std::iota(order.begin(), order.end(), 0u);
  // As the engine does: rows already in key order are left as they are.
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(&presented[a * slot], &presented[b * slot], t.fornecedor.size) < 0;
  };
  if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);

  const auto blockOf = [&](std::uint64_t offset) { return (offset - t.headerSize) / t.blockSize; };
  constexpr std::size_t kMaxBlocks = 64, kMaxRows = 4096;
  std::vector<std::uint8_t> blocks(kMaxBlocks * t.blockSize);
  long changed = 0;
  for (std::size_t i = 0; i < order.size();) {
    // The rows of this run: in the same block as the one before, or the next.
    const std::uint64_t firstBlock = blockOf(offsets[order[i]]);
    std::size_t end = i + 1;
    std::uint64_t lastBlock = firstBlock;
    while (end < order.size() && end - i < kMaxRows) {
      const std::uint64_t b = blockOf(offsets[order[end]]);
      if (b != lastBlock && (b != lastBlock + 1 || b - firstBlock + 1 > kMaxBlocks)) break;
      lastBlock = b;
      ++end;
    }
    const std::uint64_t start = t.headerSize + firstBlock * t.blockSize;
    const std::size_t bytes = (lastBlock - firstBlock + 1) * t.blockSize;
    if (!SetLock(t.fd, F_WRLCK, start, bytes)) bench::Fail(kWho, "Record locked by another user.");
    if (pread(t.fd, blocks.data(), bytes, static_cast<off_t>(start)) != static_cast<ssize_t>(bytes))
      bench::Fail(kWho, "short read");
    for (std::size_t k = i; k < end;) {
      // One block's rows.
      const std::uint64_t b = blockOf(offsets[order[k]]);
      std::uint8_t* image = blocks.data() + (b - firstBlock) * t.blockSize;
      const std::uint64_t blockStart = t.headerSize + b * t.blockSize;
      std::copy(image, image + t.blockSize, old.begin());
      const int live = bench::ParadoxTable::Records(image, t.recordSize);
      for (; k < end && blockOf(offsets[order[k]]) == b; ++k) {
        const std::size_t inBlock = offsets[order[k]] - blockStart;
        std::uint8_t* rec = image + inBlock;
        const std::uint8_t* p = &presented[order[k] * slot];
        if (static_cast<int>((inBlock - 6) / t.recordSize) >= live ||
            std::memcmp(rec + t.fornecedor.offset, p, t.fornecedor.size) != 0 ||
            std::memcmp(rec + t.cgc.offset, p + t.fornecedor.size, t.cgc.size) != 0 ||
            std::memcmp(rec + t.tipo.offset, p + t.fornecedor.size + t.cgc.size, t.tipo.size) != 0)
          bench::Fail(kWho, "Couldn't perform the edit because another user changed the record.");
        bench::Adjust(t, rec);
      }
      std::size_t first = 0, last = t.blockSize;
      while (first < last && image[first] == old[first]) ++first;
      while (last > first && image[last - 1] == old[last - 1]) --last;
      if (first < last) {
        bench::WriteSpan(kWho, t.fd, &image[first], last - first, blockStart + first);
        ++changed;
      }
    }
    SetLock(t.fd, F_UNLCK, start, bytes);
    i = end;
  }
  // A run that wrote is on the disk when it ends, as ours is.
  if (changed != 0 && fdatasync(t.fd) != 0) bench::Fail(kWho, "fdatasync");
  close(t.fd);
  std::printf("rows %zu blocks written %ld\n", offsets.size(), changed);
  return 0;
}
