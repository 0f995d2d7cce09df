/*
 * Decodes a table file's header from memory into a TableHeader and rejects one that contradicts
 * itself or the file's size. ParseHeader drives the work: it settles file type, version and
 * encryption first, then sizes and counts, then field descriptors, and last the field names. Fixed
 * fields and descriptors go through U8, U16 and U32, which check bounds before they read. Failures
 * leave as FormatError, whose kind separates encrypted files, other file types and damage.
 */
#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

namespace {

[[noreturn]] void Damaged(const std::string& what) {
  throw FormatError(FormatError::Kind::Damaged, what);
}

void Need(const uint8_t* p, const uint8_t* limit, size_t offset, size_t size) {
  const size_t available = static_cast<size_t>(limit - p);
  // The offset is compared first so that the subtraction can't wrap. With 0x58 bytes available, a
  // 2-byte read at 0x57 fails because only 1 byte is left.
  if (offset > available || size > available - offset) Damaged("header cut short");
}

bool ValidBlockSizeCode(uint8_t code) {
  return (code >= 1 && code <= 4) || code == 8 || code == 16 || code == 32;
}

// Bytes a field takes in the record; 0 when its descriptor is not one we know.
uint32_t FieldLength(uint8_t type, uint8_t size) {
  switch (type) {
    case kBcd: return 17;  // the size byte holds the number of decimals
    case kAlpha: case kDate: case kShort: case kLong: case kCurrency: case kNumber:
    case kLogical: case kMemo: case kBlob: case kFmtMemo: case kOle: case kGraphic:
    case kTime: case kTimestamp: case kAutoInc: case kBytes:
      return size;
    // A known type whose size byte is 0 also returns 0, so the caller refuses both cases with one
    // test.
    default: return 0;
  }
}

}  // namespace

std::string FieldTypeName(uint8_t type) {
  switch (type) {
    case kAlpha: return "String";
    case kDate: return "Date";
    case kShort: return "Smallint";
    case kLong: return "Integer";
    case kCurrency: return "Currency";
    case kNumber: return "Float";
    case kLogical: return "Boolean";
    case kMemo: return "Memo";
    case kBlob: return "Blob";
    case kFmtMemo: return "FmtMemo";
    case kOle: return "ParadoxOle";
    case kGraphic: return "Graphic";
    case kTime: return "Time";
    case kTimestamp: return "DateTime";
    case kAutoInc: return "AutoInc";
    case kBcd: return "BCD";
    case kBytes: return "Bytes";
    default: return "Unknown";
  }
}

uint8_t U8(const uint8_t* p, const uint8_t* limit, size_t offset) {
  Need(p, limit, offset, 1);
  return p[offset];
}

uint16_t U16(const uint8_t* p, const uint8_t* limit, size_t offset) {
  Need(p, limit, offset, 2);
  return static_cast<uint16_t>(p[offset] | (p[offset + 1] << 8));
}

uint32_t U32(const uint8_t* p, const uint8_t* limit, size_t offset) {
  Need(p, limit, offset, 4);
  // Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would
  // overflow a signed int. Bytes 78 56 34 12 give 0x12345678.
  return static_cast<uint32_t>(p[offset]) | (static_cast<uint32_t>(p[offset + 1]) << 8) |
         (static_cast<uint32_t>(p[offset + 2]) << 16) | (static_cast<uint32_t>(p[offset + 3]) << 24);
}

// `limit` ends the bytes in memory and `fileSize` is the size of the whole file; the two are
// checked separately, as the blocks needn't be loaded.
TableHeader ParseHeader(const uint8_t* p, const uint8_t* limit, uint64_t fileSize) {
  // Covers the fixed fields up to 0x57. The reads at 0x5C and 0x6A for later versions lie beyond
  // it and rely on the check inside U32 and U16.
  if (limit - p < 0x58) Damaged("file shorter than a table header");
  TableHeader h;
  h.fileType = U8(p, limit, 0x04);
  if (h.fileType == 1) throw FormatError(FormatError::Kind::NotATable, "a primary index, not a table");
  if (h.fileType != 0 && h.fileType != 2)
    throw FormatError(FormatError::Kind::NotATable,
                      "not a table file (file type " + std::to_string(h.fileType) + ")");
  h.fileVersion = U8(p, limit, 0x39);
  if (h.fileVersion < 3 || h.fileVersion > 0x0C)
    Damaged("unknown file version " + std::to_string(h.fileVersion));
  const bool v3 = h.fileVersion <= 4;

  // 3.x keeps its encryption code at 0x25; later versions move it to 0x5C.
  if (v3) {
    if (U32(p, limit, 0x25) != 0)
      throw FormatError(FormatError::Kind::Encrypted, "table is encrypted (password-protected)");
  } else {
    // Tested before the sizes and descriptors, so an encrypted table is reported as such even if a
    // later check would fail.
    if (U32(p, limit, 0x5C) != 0)
      throw FormatError(FormatError::Kind::Encrypted, "table is encrypted (password-protected)");
  }

  h.recordSize = U16(p, limit, 0x00);
  h.headerSize = U16(p, limit, 0x02);
  const uint8_t blockCode = U8(p, limit, 0x05);
  h.recordCount = U32(p, limit, 0x06);
  h.fileBlocks = U16(p, limit, 0x0C);
  h.firstBlock = U16(p, limit, 0x0E);
  const uint16_t fieldCount = U16(p, limit, 0x21);
  h.keyFieldCount = U16(p, limit, 0x23);
  if (!v3) h.codePage = U16(p, limit, 0x6A);

  if (!ValidBlockSizeCode(blockCode)) Damaged("bad block size code " + std::to_string(blockCode));
  h.blockSize = blockCode * 1024u;
  if (h.recordSize == 0) Damaged("record size is zero");
  // Six bytes precede the records in each block. This check and the one for zero ensure that a
  // block holds at least one record and that dividing by the record size is valid, as Cursor::Open
  // does.
  if (6u + h.recordSize > h.blockSize) Damaged("record larger than a block");
  if (fieldCount == 0 || fieldCount > 0x7FFF) Damaged("bad field count " + std::to_string(fieldCount));
  if (h.keyFieldCount > fieldCount) Damaged("more key fields than fields");

  const size_t descriptors = v3 ? 0x58 : 0x78;
  if (descriptors + 2u * fieldCount > h.headerSize) Damaged("field descriptors run past the header");
  if (h.headerSize > fileSize) Damaged("file shorter than its header");
  // The file may be long enough while fewer bytes were loaded. The name loop below indexes `p`
  // directly, bounded only by headerSize, so the whole header must be in memory.
  if (static_cast<size_t>(limit - p) < h.headerSize) Damaged("file shorter than its header");
  const uint8_t* const headerEnd = p + h.headerSize;

  // A 2048-byte header and 3 blocks of 4096 need at least 14336 bytes; extra bytes at the end are
  // accepted.
  if (static_cast<uint64_t>(h.headerSize) + static_cast<uint64_t>(h.fileBlocks) * h.blockSize > fileSize)
    Damaged("file shorter than its " + std::to_string(h.fileBlocks) +
            (h.fileBlocks == 1 ? " block" : " blocks"));
  // Zero passes, and so does fileBlocks itself.
  if (h.firstBlock > h.fileBlocks)
    Damaged("first block " + std::to_string(h.firstBlock) + " out of range");

  h.fields.resize(fieldCount);
  // Offsets are running sums: lengths 10, 4 and 8 give offsets 0, 10 and 14, and the record size
  // must then be 22.
  uint32_t offset = 0;
  for (size_t i = 0; i < fieldCount; ++i) {
    FieldInfo& f = h.fields[i];
    f.type = U8(p, headerEnd, descriptors + 2 * i);
    f.length = FieldLength(f.type, U8(p, headerEnd, descriptors + 2 * i + 1));
    if (f.length == 0) Damaged("field " + std::to_string(i + 1) + " has a bad descriptor");
    f.offset = offset;
    offset += f.length;
  }
  // With this equality every field lies inside its record, so readers can use offset and length
  // without checking again.
  if (offset != h.recordSize) Damaged("field sizes don't add up to the record size");

  // A pointer, one pointer per field, then the table name.
  const size_t tableNameSize = h.fileVersion >= 0x0C ? 261 : 79;
  // With 3 fields, version 0x0C gives 120 + 6 + 4 + 12 + 261 = 403; version 4 gives 88 + 6 + 4 +
  // 12 + 79 = 189.
  size_t at = descriptors + 2u * fieldCount + 4 + 4u * fieldCount + tableNameSize;
  for (FieldInfo& f : h.fields) {
    const size_t start = at;
    while (true) {
      // Checked before every byte, which also covers a starting position already past the header
      // and a last name without its NUL.
      if (at >= h.headerSize) Damaged("field names run past the header");
      if (p[at] == 0) break;
      ++at;
    }
    // The name's bytes are kept as stored, with no code page conversion.
    f.name.assign(reinterpret_cast<const char*>(p + start), at - start);
    ++at;
  }
  return h;
}

}  // namespace platform::data::paradox
