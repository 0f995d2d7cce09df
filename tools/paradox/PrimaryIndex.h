#pragma once
// The primary index (.PX) of a keyed table, written in one go once the data
// blocks are known. Level 1 holds one entry per data block: the block's first
// key, the block number and its record count. Each higher level holds one
// entry per block of the level below, until one block, the root, remains.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/paradox/TableWriter.h"

namespace tools::paradox {

struct PrimaryIndexLayout {
  struct Key {
    FieldType type;
    int size;  // the descriptor's size byte: bytes, or BCD decimals
  };
  std::uint8_t fileVersion = kVersion7;
  int blockSizeKiB = 2;
  std::uint8_t sortOrder = 0x62;
  std::string tableName;
  std::vector<Key> keyTypes;
  int keySize = 0;  // bytes of the key fields together
};

// blockKeys: the first key of data block 1, 2, ... back to back; blockCounts:
// their record counts. Throws std::runtime_error when the file can't be written.
void WritePrimaryIndex(const std::string& path, const PrimaryIndexLayout& layout,
                       const std::vector<unsigned char>& blockKeys,
                       const std::vector<std::uint16_t>& blockCounts);

}  // namespace tools::paradox
