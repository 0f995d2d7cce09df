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

#include <vector>

#include "bench/ParadoxFile.h"

namespace {

constexpr const char* kWho = "bench-paradox-limit";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) bench::Fail(kWho, "usage: bench-paradox-limit TABLE.DB");
  const bench::ParadoxTable t = bench::OpenParadoxTable(kWho, argv[1]);
  const bench::PresentedRows rows = bench::ReadPresentedRows(kWho, t);
  const std::vector<std::uint64_t>& offsets = rows.offsets;
  const std::vector<std::uint32_t>& order = rows.order;

  const auto blockOf = [&](std::uint64_t offset) { return (offset - t.headerSize) / t.blockSize; };
  constexpr std::size_t kMaxBlocks = 64, kMaxRows = 4096;
  std::vector<std::uint8_t> blocks(kMaxBlocks * t.blockSize), old(t.blockSize);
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
    if (!bench::SetLock(t.fd, F_WRLCK, start, bytes)) bench::Fail(kWho, "Record locked by another user.");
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
        if (static_cast<int>((inBlock - 6) / t.recordSize) >= live || !rows.StillHolds(t, rec, order[k]))
          bench::Fail(kWho, "Couldn't perform the edit because another user changed the record.");
        bench::Adjust(t, rec);
      }
      if (bench::WriteChanged(kWho, t.fd, image, old.data(), t.blockSize, blockStart)) ++changed;
    }
    bench::SetLock(t.fd, F_UNLCK, start, bytes);
    i = end;
  }
  // A run that wrote is on the disk when it ends, as ours is.
  if (changed != 0 && fdatasync(t.fd) != 0) bench::Fail(kWho, "fdatasync");
  close(t.fd);
  std::printf("rows %zu blocks written %ld\n", offsets.size(), changed);
  return 0;
}
