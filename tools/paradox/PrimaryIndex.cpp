#include "tools/paradox/PrimaryIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tools/paradox/Bytes.h"

namespace tools::paradox {

namespace {

constexpr int kBlockHeaderSize = 6;
constexpr int kHeaderSize = 0x800;
constexpr int kFieldInfo = 0x58;  // index files keep their descriptors here
constexpr int kEntryTail = 6;     // block number, statistics, unused: field-data shorts

struct Entry {
  std::size_t keyAt;    // offset of its key in the keys of its level
  std::uint32_t child;  // level 1: a data block; above: a block of the level below, 0-based
  std::uint32_t count;  // records beneath it
};

struct Level {
  std::vector<unsigned char> keys;
  std::vector<Entry> entries;
  std::uint32_t firstBlock = 0;  // number of its first index block
  std::size_t blocks = 0;
};

}  // namespace

void WritePrimaryIndex(const std::string& path, const PrimaryIndexLayout& layout,
                       const std::vector<unsigned char>& blockKeys,
                       const std::vector<std::uint16_t>& blockCounts) {
  const std::size_t keySize = static_cast<std::size_t>(layout.keySize);
  const std::size_t entrySize = keySize + kEntryTail;
  const std::size_t blockSize = static_cast<std::size_t>(layout.blockSizeKiB) * 1024;
  const std::size_t perBlock = (blockSize - kBlockHeaderSize) / entrySize;
  if (perBlock < 2) throw std::runtime_error("key too large for an index block");

  // Levels bottom up: level 1 from the data blocks, each next one from the
  // blocks of the one below, until a level fits one block: the root.
  std::vector<Level> levels(1);
  levels[0].keys = blockKeys;
  for (std::size_t i = 0; i < blockCounts.size(); ++i)
    levels[0].entries.push_back({i * keySize, static_cast<std::uint32_t>(i + 1), blockCounts[i]});
  while (true) {
    Level& below = levels.back();
    below.blocks = (below.entries.size() + perBlock - 1) / perBlock;
    if (below.blocks <= 1) break;
    Level up;
    for (std::size_t b = 0; b < below.blocks; ++b) {
      const std::size_t from = b * perBlock, to = std::min(from + perBlock, below.entries.size());
      std::uint32_t sum = 0;
      for (std::size_t e = from; e < to; ++e) sum += below.entries[e].count;
      const std::size_t keyAt = below.entries[from].keyAt;
      up.entries.push_back({up.keys.size(), static_cast<std::uint32_t>(b), sum});
      up.keys.insert(up.keys.end(), below.keys.begin() + keyAt,
                     below.keys.begin() + keyAt + keySize);
    }
    levels.push_back(std::move(up));
  }
  if (levels[0].entries.empty()) levels.clear();

  // Numbered top down, as pxlib expects: the root is block 1, level 1 comes
  // last. All blocks are chained in file order, like data blocks.
  std::uint32_t written = 0, entriesInAll = 0;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    level->firstBlock = written + 1;
    written += static_cast<std::uint32_t>(level->blocks);
  }
  if (written > 0xFFFF) throw std::runtime_error("index would exceed 65535 blocks");
  std::vector<unsigned char> blocks(written * blockSize, 0);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    const Level& level = levels[l];
    for (std::size_t b = 0; b < level.blocks; ++b) {
      const std::uint32_t number = level.firstBlock + static_cast<std::uint32_t>(b);
      const std::size_t from = b * perBlock, to = std::min(from + perBlock, level.entries.size());
      unsigned char* p = blocks.data() + (number - 1) * blockSize;
      PutU16(p, number < written ? number + 1 : 0);
      PutU16(p + 2, number - 1);
      PutU16(p + 4, static_cast<std::uint32_t>((to - from - 1) * entrySize));
      for (std::size_t e = from; e < to; ++e) {
        const Entry& entry = level.entries[e];
        const std::uint32_t child = l == 0 ? entry.child : levels[l - 1].firstBlock + entry.child;
        unsigned char* q = p + kBlockHeaderSize + (e - from) * entrySize;
        std::memcpy(q, level.keys.data() + entry.keyAt, keySize);
        PutSigned(q + keySize, child, 2);
        // Statistics only: a count past a short's range is held at its top.
        PutSigned(q + keySize + 2, std::min<std::uint32_t>(entry.count, 0x7FFF), 2);
        PutSigned(q + keySize + 4, 0, 2);
        ++entriesInAll;
      }
    }
  }

  const bool v7 = layout.fileVersion >= 0x0C;
  const std::size_t tableNameSize = v7 ? 261 : 79;
  std::vector<unsigned char> header(kHeaderSize, 0);
  unsigned char* h = header.data();
  PutU16(h + 0x00, static_cast<std::uint32_t>(entrySize));
  PutU16(h + 0x02, kHeaderSize);
  h[0x04] = 1;  // primary index
  h[0x05] = static_cast<unsigned char>(layout.blockSizeKiB);
  PutU32(h + 0x06, entriesInAll);
  PutU16(h + 0x0A, written);
  PutU16(h + 0x0C, written);
  PutU16(h + 0x0E, written > 0 ? 1 : 0);
  PutU16(h + 0x10, written);
  PutU16(h + 0x1E, written > 0 ? 1 : 0);  // the root
  h[0x20] = static_cast<unsigned char>(levels.size());
  PutU16(h + 0x21, static_cast<std::uint32_t>(layout.keyTypes.size()));
  h[0x29] = layout.sortOrder;
  h[0x39] = layout.fileVersion;
  PutU16(h + 0x3A, written);
  std::size_t at = kFieldInfo;
  for (const PrimaryIndexLayout::Key& k : layout.keyTypes) {
    h[at++] = static_cast<unsigned char>(k.type);
    h[at++] = static_cast<unsigned char>(k.size);
  }
  at += 4;  // the table name pointer: meaningful only in memory
  if (layout.tableName.size() >= tableNameSize || at + tableNameSize > header.size())
    throw std::runtime_error("index header too large");
  std::memcpy(h + at, layout.tableName.data(), layout.tableName.size());
  PutU16(h + 0x51, static_cast<std::uint32_t>(at + tableNameSize));

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr)
    throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  const bool ok =
      std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
      (blocks.empty() || std::fwrite(blocks.data(), 1, blocks.size(), file) == blocks.size());
  const int error = errno;
  if (std::fclose(file) != 0 || !ok)
    throw std::runtime_error("cannot write " + path + ": " + std::strerror(ok ? errno : error));
}

}  // namespace tools::paradox
