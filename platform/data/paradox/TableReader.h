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

// Calls `onRecord(fileOffset, recordBytes)` for every record, in chain order.
// The bytes are valid during the call only.
using RecordVisitor = std::function<void(uint64_t fileOffset, const uint8_t* record)>;
void ForEachRecord(const ByteSource& source, const TableHeader& header,
                   const RecordVisitor& onRecord);

}  // namespace platform::data::paradox
