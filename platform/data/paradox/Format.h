#pragma once
// The .DB header: the facts a reader needs, parsed from bytes it may not
// trust. Decoders take (pointer, limit) and check every offset before use;
// a header that doesn't hold together is a FormatError with a short phrase.
//
// Layout (little-endian):
//   0x00 u16 record size     0x02 u16 header size   0x04 u8 file type (0 keyed, 2 unkeyed)
//   0x05 u8 block size, KiB  0x06 u32 records       0x0C u16 blocks in the file
//   0x0E u16 first block     0x21 u16 fields        0x23 u16 key fields
//   0x25 u32 encryption (3.x; later 0xFF00FF00)     0x39 u8 file version (3..0x0C)
//   0x5C u32 encryption (4.x on)                    0x6A u16 DOS code page (4.x on)
//   0x78 (0x58 for 3.x) fields x {u8 type, u8 size}, then a pointer, fields x pointers,
//   the table name (79 bytes; 261 from version 0x0C), the NUL-terminated field names.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::data::paradox {

class FormatError : public std::runtime_error {
 public:
  enum class Kind { Damaged, Encrypted, NotATable };
  FormatError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

enum FieldType : uint8_t {
  kAlpha = 0x01,
  kDate = 0x02,
  kShort = 0x03,
  kLong = 0x04,
  kCurrency = 0x05,
  kNumber = 0x06,
  kLogical = 0x09,
  kMemo = 0x0C,
  kBlob = 0x0D,
  kFmtMemo = 0x0E,
  kOle = 0x0F,
  kGraphic = 0x10,
  kTime = 0x14,
  kTimestamp = 0x15,
  kAutoInc = 0x16,
  kBcd = 0x17,
  kBytes = 0x18,
};

// The engine's name for a column type, as type-mismatch messages give it.
std::string FieldTypeName(uint8_t type);

struct FieldInfo {
  std::string name;
  uint8_t type = 0;
  uint32_t length = 0;  // bytes in the record
  uint32_t offset = 0;  // from the start of the record
};

struct TableHeader {
  uint16_t recordSize = 0;
  uint16_t headerSize = 0;
  uint8_t fileType = 0;
  uint32_t blockSize = 0;
  uint32_t recordCount = 0;  // as the header says; the block chain decides
  uint16_t fileBlocks = 0;
  uint16_t firstBlock = 0;   // 0: no data block
  uint16_t keyFieldCount = 0;
  uint8_t fileVersion = 0;
  uint16_t codePage = 0;     // 0: not recorded
  std::vector<FieldInfo> fields;

  // Blocks are numbered from 1.
  uint64_t BlockOffset(uint16_t block) const {
    return headerSize + static_cast<uint64_t>(block - 1) * blockSize;
  }
};

inline constexpr size_t kMaxHeaderSize = 0xFFFF;

// Parses the header from the file's first bytes [p, limit); fileSize is the
// whole file's length.
TableHeader ParseHeader(const uint8_t* p, const uint8_t* limit, uint64_t fileSize);

// Little-endian decoders; they throw FormatError when [p+offset, p+offset+size)
// is not inside [p, limit).
uint8_t U8(const uint8_t* p, const uint8_t* limit, size_t offset);
uint16_t U16(const uint8_t* p, const uint8_t* limit, size_t offset);
uint32_t U32(const uint8_t* p, const uint8_t* limit, size_t offset);

}  // namespace platform::data::paradox
