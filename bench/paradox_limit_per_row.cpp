// The limit for a Paradox run as it was, with one lock, read and write per row
// ("before" in docs/benchmarks.md).
//   bench-paradox-limit-per-row TABLE.DB
// Reads the block chain once, keeps the rows whose CGC holds a value ordered by
// Fornecedor (stable, on the stored bytes), then per row: takes the record's
// lock (F_OFD_SETLK past the data), reads the record, checks it still holds the
// presented values, writes the changed bytes, and releases the lock. A run that
// wrote ends with fdatasync.
// It trusts the file: it is the bench's own.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "bench/Mask.h"

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench-paradox-limit-per-row: %s\n", what.c_str());
  std::exit(1);
}

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void ReadAt(int fd, std::uint8_t* out, std::size_t n, std::uint64_t offset) {
  if (pread(fd, out, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) Fail("short read");
}

void WriteAt(int fd, const std::uint8_t* p, std::size_t n, std::uint64_t offset) {
  if (pwrite(fd, p, n, static_cast<off_t>(offset)) != static_cast<ssize_t>(n)) Fail("short write");
}

struct Field {
  std::uint32_t offset = 0, size = 0;
};

bool SetLock(int fd, short type, std::uint64_t recordOffset) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>((std::uint64_t{1} << 40) + recordOffset);
  l.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: bench-paradox-limit-per-row TABLE.DB");
  const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) Fail(std::string("cannot open ") + argv[1]);

  std::uint8_t head[0x80];
  ReadAt(fd, head, sizeof head, 0);
  const std::uint16_t recordSize = U16(head + 0x00);
  const std::uint16_t headerSize = U16(head + 0x02);
  const std::uint32_t blockSize = head[0x05] * 1024u;
  const std::uint16_t firstBlock = U16(head + 0x0E);
  const std::uint16_t fieldCount = U16(head + 0x21);
  const bool v3 = head[0x39] <= 4;
  std::vector<std::uint8_t> header(headerSize);
  ReadAt(fd, header.data(), headerSize, 0);

  // Field descriptors, then a pointer, a pointer per field, the table name, the names.
  const std::size_t descriptors = v3 ? 0x58 : 0x78;
  std::vector<Field> fields(fieldCount);
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const std::uint8_t type = header[descriptors + 2 * i], size = header[descriptors + 2 * i + 1];
    fields[i] = {at, type == 0x17 ? 17u : size};
    at += fields[i].size;
  }
  std::size_t name = descriptors + 2u * fieldCount + 4 + 4u * fieldCount +
                     (head[0x39] >= 0x0C ? 261 : 79);
  Field fornecedor, cgc, tipo;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const char* n = reinterpret_cast<const char*>(header.data() + name);
    if (strcasecmp(n, "Fornecedor") == 0) fornecedor = fields[i];
    if (strcasecmp(n, "CGC") == 0) cgc = fields[i];
    if (strcasecmp(n, "Tipo") == 0) tipo = fields[i];
    name += std::strlen(n) + 1;
  }
  if (fornecedor.size == 0 || cgc.size == 0 || tipo.size == 0) Fail("columns missing");

  // The presented rows: record offset and the three fields' bytes, in one slot each.
  const std::size_t slot = fornecedor.size + cgc.size + tipo.size;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint8_t> presented;
  std::vector<std::uint8_t> block(blockSize);
  std::vector<bool> seen(65536);
  for (std::uint16_t b = firstBlock; b != 0 && !seen[b]; b = U16(block.data())) {
    seen[b] = true;
    const std::uint64_t start = headerSize + std::uint64_t{b - 1u} * blockSize;
    ReadAt(fd, block.data(), blockSize, start);
    const auto add = static_cast<std::int16_t>(U16(block.data() + 4));
    const int records = add < 0 ? 0 : add / recordSize + 1;
    for (int r = 0; r < records; ++r) {
      const std::uint8_t* rec = block.data() + 6 + r * recordSize;
      if (rec[cgc.offset] == 0) continue;  // CGC IS NOT NULL
      offsets.push_back(start + 6 + std::uint64_t(r) * recordSize);
      presented.insert(presented.end(), rec + fornecedor.offset,
                       rec + fornecedor.offset + fornecedor.size);
      presented.insert(presented.end(), rec + cgc.offset, rec + cgc.offset + cgc.size);
      presented.insert(presented.end(), rec + tipo.offset, rec + tipo.offset + tipo.size);
    }
  }
  std::vector<std::uint32_t> order(offsets.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(&presented[a * slot], &presented[b * slot], fornecedor.size) < 0;
  });

  std::vector<std::uint8_t> record(recordSize), wanted(recordSize);
  long changed = 0;
  for (const std::uint32_t i : order) {
    const std::uint64_t offset = offsets[i];
    const std::uint8_t* p = &presented[i * slot];
    const std::uint8_t* pCgc = p + fornecedor.size;
    const std::uint8_t* pTipo = pCgc + cgc.size;
    if (!SetLock(fd, F_WRLCK, offset)) Fail("Record locked by another user.");
    ReadAt(fd, record.data(), recordSize, offset);
    if (std::memcmp(record.data() + fornecedor.offset, p, fornecedor.size) != 0 ||
        std::memcmp(record.data() + cgc.offset, pCgc, cgc.size) != 0 ||
        std::memcmp(record.data() + tipo.offset, pTipo, tipo.size) != 0)
      Fail("Couldn't perform the edit because another user changed the record.");

    const bench::Masked m =
        bench::MaskTaxNumber(reinterpret_cast<const char*>(pCgc), strnlen(
            reinterpret_cast<const char*>(pCgc), cgc.size));
    if (m.size != 0) {
      wanted = record;
      if (pTipo[0] == 0) wanted[tipo.offset] = static_cast<std::uint8_t>(m.tipo);
      std::memset(&wanted[cgc.offset], 0, cgc.size);
      std::memcpy(&wanted[cgc.offset], m.text, m.size);
      // One write from the first changed byte to the last.
      std::size_t first = 0, last = recordSize;
      while (first < recordSize && wanted[first] == record[first]) ++first;
      while (last > first && wanted[last - 1] == record[last - 1]) --last;
      if (first < last) {
        WriteAt(fd, &wanted[first], last - first, offset + first);
        ++changed;
      }
    }
    SetLock(fd, F_UNLCK, offset);
  }
  // A run that wrote is on the disk when it ends, as ours is.
  if (changed != 0 && fdatasync(fd) != 0) Fail("fdatasync");
  close(fd);
  std::printf("rows %zu changed %ld\n", offsets.size(), changed);
  return 0;
}
