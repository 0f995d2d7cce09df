// A million rows open in a bounded amount of memory: the cursor keeps per
// row only the record's offset and the presented fields' bytes.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/paradox/SupplierTables.h"
#include "tests/support/TempDir.h"

namespace {

void PutU16(std::string& b, size_t at, size_t value) {
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// pxlib's first full block, repeated and chained: pxlib itself would take
// minutes for a table this size.
std::string MillionRowTable(const testsupport::TempDir& dir, int& rows) {
  std::vector<pxtest::Supplier> suppliers;
  // 40 rows are more than the 31 that fit in a block, so the first block is full and can serve as
  // the pattern.
  for (int i = 0; i < 40; ++i) suppliers.push_back({std::to_string(100 + i % 900), "12345678901", "F"});
  const std::string seed = dir.file("seed.DB");
  testsupport::MakeWithPxlib(seed, pxtest::SupplierLayout(suppliers, false));
  const std::string bytes = testsupport::ReadFile(seed);
  const size_t headerSize = static_cast<unsigned char>(bytes[2]) | (static_cast<unsigned char>(bytes[3]) << 8);
  const size_t blockSize = static_cast<size_t>(bytes[5]) * 1024;
  // The block stores the offset of its last record, counted from its first, not a row count: 2880
  // / 96 + 1 = 31.
  const int perBlock = static_cast<int16_t>(static_cast<unsigned char>(bytes[headerSize + 4]) |
                                            (static_cast<unsigned char>(bytes[headerSize + 5]) << 8)) /
                           96 + 1;
  // Rounded up: 32259 blocks of 31 rows give 1000029 rows. The block count must stay within 65535,
  // as PutU16 keeps only the low 16 bits.
  const size_t blocks = (1000000 + perBlock - 1) / perBlock;
  rows = static_cast<int>(blocks) * perBlock;

  std::string table = bytes.substr(0, headerSize);
  table.reserve(headerSize + blocks * blockSize);
  PutU16(table, 0x0A, blocks);
  PutU16(table, 0x0C, blocks);
  PutU16(table, 0x10, blocks);
  // The row count takes four bytes, low byte first. The top one is zero because 1000029 is below
  // 2^24.
  table[6] = static_cast<char>(rows & 0xFF);
  table[7] = static_cast<char>((rows >> 8) & 0xFF);
  table[8] = static_cast<char>((rows >> 16) & 0xFF);
  table[9] = 0;
  std::string block = bytes.substr(headerSize, blockSize);
  for (size_t n = 1; n <= blocks; ++n) {
    // Zero ends the chain in the last block; likewise the first block gets 0 as its predecessor.
    PutU16(block, 0, n == blocks ? 0 : n + 1);
    PutU16(block, 2, n - 1);
    table += block;
  }
  const std::string path = dir.file("Cad_Fornecedores.DB");
  testsupport::WriteFile(path, table);
  return path;
}

TEST(ParadoxLargeTable, AMillionRowsOpenInWellUnder200MiB) {
  testsupport::TempDir dir;
  int rows = 0;
  MillionRowTable(dir, rows);
  ASSERT_GE(rows, 1000000);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Peak memory is counted per process, so the table is opened in a child. The strings it was
  // built from were freed when MillionRowTable returned.
  const pid_t child = fork();
  if (child == 0) {
    pxtest::EngineTable t(dir.path());
    t.table.Open();
    long result[2] = {t.table.RecordCount(), 0};
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    result[1] = usage.ru_maxrss;  // KiB
    // Leaves at once, without running destructors or the test framework's exit handlers a second
    // time in the child.
    _exit(write(fds[1], result, sizeof result) == sizeof result ? 0 : 1);
  }
  long result[2] = {0, 0};
  ASSERT_EQ(read(fds[0], result, sizeof result), static_cast<ssize_t>(sizeof result));
  waitpid(child, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(result[0], rows);
#ifndef __SANITIZE_ADDRESS__  // its shadow memory and quarantine say nothing of ours
  // 120 MiB is about 125 bytes per row for the whole process; the three presented fields take 29
  // of them.
  EXPECT_LT(result[1], 120 * 1024) << "peak RSS, KiB";
#endif
  std::printf("%d rows: peak RSS %ld KiB\n", rows, result[1]);
}

}  // namespace
