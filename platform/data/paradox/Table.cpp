/*
 * Reads a table's header, then walks its data blocks along the chain of next-block numbers,
 * reading one block at a time and handing its records to a visitor. Damage is found as the walk
 * reaches it, so the visitor may already have seen earlier records when FormatError is thrown.
 */
#include "platform/data/paradox/Table.h"

#include <string>
#include <vector>

namespace platform::data::paradox {

namespace {

[[noreturn]] void Damaged(const std::string& what) {
  throw FormatError(FormatError::Kind::Damaged, what);
}

}  // namespace

TableHeader ReadHeader(const ByteSource& source) {
  const uint64_t size = source.Size();
  std::vector<uint8_t> bytes(size < kMaxHeaderSize ? static_cast<size_t>(size) : kMaxHeaderSize);
  const size_t got = source.ReadAt(0, bytes.size(), bytes.data());
  return ParseHeader(bytes.data(), bytes.data() + got, size);
}

void ForEachRecord(const ByteSource& source, const TableHeader& header,
                   const RecordVisitor& onRecord) {
  // Blocks count from 1, hence the extra slot. Marking them bounds the walk: a chain that returns
  // to a block would otherwise never end.
  std::vector<bool> visited(static_cast<size_t>(header.fileBlocks) + 1, false);
  std::vector<uint8_t> block(header.blockSize);
  for (uint32_t n = header.firstBlock; n != 0;) {
    const std::string name = "block " + std::to_string(n);
    if (n > header.fileBlocks) Damaged(name + " out of range");
    if (visited[n]) Damaged("block chain loops back to " + name);
    visited[n] = true;

    const uint64_t offset = header.BlockOffset(static_cast<uint16_t>(n));
    if (source.ReadAt(offset, block.size(), block.data()) != block.size())
      Damaged(name + " cut short");
    const uint8_t* const limit = block.data() + block.size();
    const uint16_t next = U16(block.data(), limit, 0);
    const auto addDataSize = static_cast<int16_t>(U16(block.data(), limit, 4));
    if (addDataSize >= 0) {
      // The stored size points at the last record's start, so with 100-byte records 300 means 300
      // / 100 + 1 = 4 records, filling bytes 6 to 405. A negative size means none, but the chain
      // still goes on.
      const size_t records = static_cast<size_t>(addDataSize) / header.recordSize + 1;
      if (6 + records * header.recordSize > header.blockSize) Damaged(name + " holds more than fits");
      for (size_t r = 0; r < records; ++r) {
        const size_t at = 6 + r * header.recordSize;
        onRecord(offset + at, block.data() + at);
      }
    }
    n = next;
  }
}

}  // namespace platform::data::paradox
