#pragma once
// Reading a table through a ByteSource: its header, then its records in
// block-chain order. Every block number and length is checked before use;
// damage is a FormatError. Nothing here writes.
//
// Data block n starts at header size + (n - 1) x block size:
//   u16 next block (0: last), u16 previous block, s16 addDataSize,
//   then addDataSize / record size + 1 records (none when negative).

#include <cstdint>
#include <functional>

#include "platform/data/paradox/ByteSource.h"
#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

TableHeader ReadHeader(const ByteSource& source);

// Calls `onBlock(blockOffset, blockBytes, records)` for every data block that
// holds records (addDataSize not negative), in chain order, with their number.
// The bytes are valid during the call only.
using BlockVisitor = std::function<void(uint64_t blockOffset, const uint8_t* block, size_t records)>;
void ForEachBlock(const ByteSource& source, const TableHeader& header, const BlockVisitor& onBlock);

// Calls `onRecord(fileOffset, recordBytes)` for every record, in chain order.
// The bytes are valid during the call only. A template, so that the per-record
// call is inlined.
template <class Visitor>
void ForEachRecord(const ByteSource& source, const TableHeader& header, Visitor&& onRecord) {
  ForEachBlock(source, header, [&](uint64_t offset, const uint8_t* block, size_t records) {
    for (size_t r = 0; r < records; ++r) {
      const size_t in = 6 + r * header.recordSize;
      onRecord(offset + in, block + in);
    }
  });
}

}  // namespace platform::data::paradox
