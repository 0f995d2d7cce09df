#pragma once
// What the Paradox minimal loops share: the bench table's layout, read from
// its header, and the rule of one record. They trust the file: it is the
// bench's own.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "bench/Mask.h"

namespace bench {

[[noreturn]] inline void Fail(const char* who, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", who, what.c_str());
  std::exit(1);
}

inline std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct ParadoxField {
  std::uint32_t offset = 0, size = 0;
};

struct ParadoxTable {
  int fd = -1;
  std::uint16_t recordSize = 0, headerSize = 0, firstBlock = 0;
  std::uint32_t blockSize = 0;
  ParadoxField fornecedor, cgc, tipo;

  std::uint64_t BlockStart(std::uint16_t block) const {
    return headerSize + std::uint64_t{block - 1u} * blockSize;
  }
  static int Records(const std::uint8_t* block, std::uint16_t recordSize) {
    const auto add = static_cast<std::int16_t>(U16(block + 4));
    return add < 0 ? 0 : add / recordSize + 1;
  }
};

inline ParadoxTable OpenParadoxTable(const char* who, const char* path) {
  ParadoxTable t;
  t.fd = open(path, O_RDWR | O_CLOEXEC);
  if (t.fd < 0) Fail(who, std::string("cannot open ") + path);
  std::uint8_t head[0x80];
  if (pread(t.fd, head, sizeof head, 0) != sizeof head) Fail(who, "short read");
  t.recordSize = U16(head + 0x00);
  t.headerSize = U16(head + 0x02);
  t.blockSize = head[0x05] * 1024u;
  t.firstBlock = U16(head + 0x0E);
  const std::uint16_t fieldCount = U16(head + 0x21);
  const bool v3 = head[0x39] <= 4;
  std::vector<std::uint8_t> header(t.headerSize);
  if (pread(t.fd, header.data(), t.headerSize, 0) != t.headerSize) Fail(who, "short read");
  // Field descriptors, then a pointer, a pointer per field, the table name, the names.
  const std::size_t descriptors = v3 ? 0x58 : 0x78;
  std::vector<ParadoxField> fields(fieldCount);
  std::uint32_t at = 0;
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const std::uint8_t type = header[descriptors + 2 * i], size = header[descriptors + 2 * i + 1];
    fields[i] = {at, type == 0x17 ? 17u : size};
    at += fields[i].size;
  }
  std::size_t name = descriptors + 2u * fieldCount + 4 + 4u * fieldCount + (head[0x39] >= 0x0C ? 261 : 79);
  for (std::size_t i = 0; i < fieldCount; ++i) {
    const char* n = reinterpret_cast<const char*>(header.data() + name);
    if (strcasecmp(n, "Fornecedor") == 0) t.fornecedor = fields[i];
    if (strcasecmp(n, "CGC") == 0) t.cgc = fields[i];
    if (strcasecmp(n, "Tipo") == 0) t.tipo = fields[i];
    name += std::strlen(n) + 1;
  }
  if (t.fornecedor.size == 0 || t.cgc.size == 0 || t.tipo.size == 0) Fail(who, "columns missing");
  return t;
}

// Puts a run's values into `record` (CGC masked, an empty Tipo filled);
// false when the rule leaves the row as it is.
inline bool Adjust(const ParadoxTable& t, std::uint8_t* record) {
  std::uint8_t* cgc = record + t.cgc.offset;
  const Masked m = MaskTaxNumber(reinterpret_cast<const char*>(cgc),
                                 strnlen(reinterpret_cast<const char*>(cgc), t.cgc.size));
  if (m.size == 0) return false;
  if (record[t.tipo.offset] == 0) record[t.tipo.offset] = static_cast<std::uint8_t>(m.tipo);
  std::memset(cgc, 0, t.cgc.size);
  std::memcpy(cgc, m.text, m.size);
  return true;
}

inline void WriteSpan(const char* who, int fd, const std::uint8_t* p, std::size_t n, std::uint64_t at) {
  if (pwrite(fd, p, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) Fail(who, "short write");
}

// Writes `now`, which was `old` when read from `at`, from its first changed
// byte to its last, in one pwrite; false when nothing changed.
inline bool WriteChanged(const char* who, int fd, const std::uint8_t* now, const std::uint8_t* old,
                         std::size_t n, std::uint64_t at) {
  std::size_t first = 0, last = n;
  while (first < last && now[first] == old[first]) ++first;
  while (last > first && now[last - 1] == old[last - 1]) --last;
  if (first == last) return false;
  WriteSpan(who, fd, now + first, last - first, at + first);
  return true;
}

// The lock of the bytes [start, start + length) of the data: the same range
// past 2^40, where no data is (F_OFD_SETLK: it does not wait).
inline bool SetLock(int fd, short type, std::uint64_t start, std::uint64_t length) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>((std::uint64_t{1} << 40) + start);
  l.l_len = static_cast<off_t>(length);
  return fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// The rows a run visits, as it reads them at open: per record whose CGC holds a
// value, in chain order, its offset and the bytes of its Fornecedor, CGC and
// Tipo (one slot each). `order` visits them by Fornecedor, stable on the
// stored bytes; rows already in that order are not sorted, as the engine does.
struct PresentedRows {
  std::size_t slot = 0;
  std::vector<std::uint64_t> offsets;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> order;

  const std::uint8_t* Fornecedor(std::uint32_t i) const { return &bytes[i * slot]; }
  const std::uint8_t* Cgc(const ParadoxTable& t, std::uint32_t i) const {
    return Fornecedor(i) + t.fornecedor.size;
  }
  const std::uint8_t* Tipo(const ParadoxTable& t, std::uint32_t i) const {
    return Cgc(t, i) + t.cgc.size;
  }
  // Whether `record` still holds the values row i was presented with.
  bool StillHolds(const ParadoxTable& t, const std::uint8_t* record, std::uint32_t i) const {
    return std::memcmp(record + t.fornecedor.offset, Fornecedor(i), t.fornecedor.size) == 0 &&
           std::memcmp(record + t.cgc.offset, Cgc(t, i), t.cgc.size) == 0 &&
           std::memcmp(record + t.tipo.offset, Tipo(t, i), t.tipo.size) == 0;
  }
};

// Reads the block chain, a block per pread.
inline PresentedRows ReadPresentedRows(const char* who, const ParadoxTable& t) {
  PresentedRows rows;
  rows.slot = t.fornecedor.size + t.cgc.size + t.tipo.size;
  std::vector<std::uint8_t> block(t.blockSize);
  std::vector<bool> seen(65536);
  for (std::uint16_t b = t.firstBlock; b != 0 && !seen[b]; b = U16(block.data())) {
    seen[b] = true;
    const std::uint64_t start = t.BlockStart(b);
    if (pread(t.fd, block.data(), t.blockSize, static_cast<off_t>(start)) != static_cast<ssize_t>(t.blockSize))
      Fail(who, "short read");
    const int records = ParadoxTable::Records(block.data(), t.recordSize);
    for (int r = 0; r < records; ++r) {
      const std::uint8_t* rec = block.data() + 6 + r * t.recordSize;
      if (rec[t.cgc.offset] == 0) continue;  // CGC IS NOT NULL
      rows.offsets.push_back(start + 6 + std::uint64_t(r) * t.recordSize);
      for (const ParadoxField& f : {t.fornecedor, t.cgc, t.tipo})
        rows.bytes.insert(rows.bytes.end(), rec + f.offset, rec + f.offset + f.size);
    }
  }
  rows.order.resize(rows.offsets.size());
  std::iota(rows.order.begin(), rows.order.end(), 0u);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return std::memcmp(rows.Fornecedor(a), rows.Fornecedor(b), t.fornecedor.size) < 0;
  };
  if (!std::is_sorted(rows.order.begin(), rows.order.end(), before))
    std::stable_sort(rows.order.begin(), rows.order.end(), before);
  return rows;
}

}  // namespace bench
