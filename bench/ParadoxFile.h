#pragma once
// What the Paradox minimal loops share: the bench table's layout, read from
// its header, and the rule of one record. They trust the file: it is the
// bench's own.

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

}  // namespace bench
