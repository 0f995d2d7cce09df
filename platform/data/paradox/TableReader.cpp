/*
 * Parses the header and walks the block chain through a read-ahead buffer, so that a run of
 * consecutive blocks costs one read. ForEachBlock checks a block's number, length and record count
 * before passing it to the visitor, and the ForEachRecord template splits such blocks into
 * records. Damage further along the chain surfaces after earlier blocks have been delivered.
 */
#include "platform/data/paradox/TableReader.h"

#include <algorithm>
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
  // ReadAt may return less than asked; parsing stops at what arrived, while the full file size is
  // passed on separately.
  const size_t got = source.ReadAt(0, bytes.size(), bytes.data());
  return ParseHeader(bytes.data(), bytes.data() + got, size);
}

namespace {

// Blocks read in one call when the chain runs on through consecutive blocks,
// as it does in a table written in order.
constexpr uint32_t kBlocksPerRead = 64;

}  // namespace

void ForEachBlock(const ByteSource& source, const TableHeader& header, const BlockVisitor& onBlock) {
  std::vector<bool> visited(static_cast<size_t>(header.fileBlocks) + 1, false);
  const uint32_t window = std::max<uint32_t>(1, std::min<uint32_t>(kBlocksPerRead, header.fileBlocks));
  std::vector<uint8_t> buffer(static_cast<size_t>(window) * header.blockSize);
  uint32_t first = 0;  // the first block in the buffer; 0: none
  size_t got = 0;      // bytes the buffer holds
  for (uint32_t n = header.firstBlock; n != 0;) {
    // A lambda, so the text is built just when an error needs it and not for every block.
    const auto name = [n] { return "block " + std::to_string(n); };
    if (n > header.fileBlocks) Damaged(name() + " out of range");
    if (visited[n]) Damaged("block chain loops back to " + name());
    visited[n] = true;

    // With a window of 64, a read at block 1 serves blocks 1 to 64; a step to 70, or back before
    // the first buffered block, reads again from there.
    if (first == 0 || n < first || n >= first + window) {
      first = n;
      // Keeps the read within the file's block count: at block 90 of 100 it asks for 11 blocks,
      // not 64.
      const uint32_t blocks = std::min<uint32_t>(window, header.fileBlocks - n + 1u);
      got = source.ReadAt(header.BlockOffset(static_cast<uint16_t>(n)),
                          static_cast<size_t>(blocks) * header.blockSize, buffer.data());
    }
    const size_t at = static_cast<size_t>(n - first) * header.blockSize;
    // A short read is no error in itself; it becomes one when the chain reaches a block that isn't
    // wholly in the buffer.
    if (got < at + header.blockSize) Damaged(name() + " cut short");
    const uint8_t* const block = buffer.data() + at;
    const uint8_t* const limit = block + header.blockSize;
    const uint64_t offset = header.BlockOffset(static_cast<uint16_t>(n));
    const uint16_t next = U16(block, limit, 0);
    const auto addDataSize = static_cast<int16_t>(U16(block, limit, 4));
    if (addDataSize >= 0) {
      const size_t records = static_cast<size_t>(addDataSize) / header.recordSize + 1;
      // The 6 bytes are the block's own header. This check must come before onBlock, since
      // ForEachRecord indexes the block by the record count alone.
      if (6 + records * header.recordSize > header.blockSize) Damaged(name() + " holds more than fits");
      onBlock(offset, block, records);
    }
    n = next;
  }
}

}  // namespace platform::data::paradox
