// A Paradox run with one lock, read and write per row.
//   bench-paradox-limit-per-row TABLE.DB [every]
// Reads the rows as a run does at open (bench/ParadoxFile.h), then per row in
// Fornecedor order: takes the record's lock (F_OFD_SETLK past the data), reads
// the record, checks it still holds the presented values, writes, and releases
// the lock. A run that wrote ends with fdatasync.
// Alone it writes the changed bytes of the rows that change: the limit of the
// former per-row engine ("before" in docs/benchmarks.md). With "every" it
// writes every visited record whole, changed or not: the floor of a run as
// described, where a row the rule leaves alone is written back too.

#include <string>
#include <vector>

#include "bench/ParadoxFile.h"

int main(int argc, char** argv) {
  constexpr const char* kWho = "bench-paradox-limit-per-row";
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "every"))
    bench::Fail(kWho, "usage: bench-paradox-limit-per-row TABLE.DB [every]");
  const bool every = argc == 3;
  const bench::ParadoxTable t = bench::OpenParadoxTable(kWho, argv[1]);
  const bench::PresentedRows rows = bench::ReadPresentedRows(kWho, t);

  std::vector<std::uint8_t> record(t.recordSize), old(t.recordSize);
  long written = 0;
  for (const std::uint32_t i : rows.order) {
    const std::uint64_t offset = rows.offsets[i];
    if (!bench::SetLock(t.fd, F_WRLCK, offset, 1)) bench::Fail(kWho, "Record locked by another user.");
    if (pread(t.fd, record.data(), t.recordSize, static_cast<off_t>(offset)) != t.recordSize)
      bench::Fail(kWho, "short read");
    if (!rows.StillHolds(t, record.data(), i))
      bench::Fail(kWho, "Couldn't perform the edit because another user changed the record.");
    old = record;
    bench::Adjust(t, record.data());
    if (every) {
      bench::WriteSpan(kWho, t.fd, record.data(), t.recordSize, offset);
      ++written;
    } else if (bench::WriteChanged(kWho, t.fd, record.data(), old.data(), t.recordSize, offset)) {
      ++written;
    }
    bench::SetLock(t.fd, F_UNLCK, offset, 1);
  }
  // A run that wrote is on the disk when it ends, as ours is.
  if (written != 0 && fdatasync(t.fd) != 0) bench::Fail(kWho, "fdatasync");
  close(t.fd);
  std::printf("rows %zu written %ld\n", rows.offsets.size(), written);
  return 0;
}
