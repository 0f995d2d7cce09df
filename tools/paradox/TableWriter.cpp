/*
 * Builds a table file front to back while holding only one row and one block in memory. The
 * constructor checks the options, lays the columns out at byte offsets and reserves zeroed header
 * space; the setters encode values into row_, AppendRow copies that row into block_, and
 * WriteBlock sends a full block to the file. Finish flushes the last block, seeks back to fill in
 * the header and, for a keyed table, passes the collected block keys and counts to
 * WritePrimaryIndex. file_ doubles as the state: once it is null, after Finish or a failed write,
 * no more rows are accepted.
 */
#include "tools/paradox/TableWriter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tools/paradox/Bytes.h"
#include "tools/paradox/PrimaryIndex.h"

namespace tools::paradox {

namespace {

constexpr int kBlockHeaderSize = 6;  // u16 next, u16 previous, s16 addDataSize
constexpr int kHeaderUnit = 0x800;   // header sizes are multiples of this
constexpr int kFieldInfoV4 = 0x78;   // field descriptors, version 4 on
// One lead byte plus 32 digits at two per byte.
constexpr int kBcdSize = 17;
constexpr int kBcdDigits = 32;
// Block numbers are stored as u16, and 0 means no neighbour, so 1 to 65535 can be used.
constexpr std::uint32_t kMaxBlocks = 0xFFFF;

// Bytes a value takes in the record. Alpha yields 0 because its width comes from the column; the
// constructor fills it in.
int FixedSize(FieldType type) {
  switch (type) {
    case FieldType::Short:
      return 2;
    case FieldType::Date:
    case FieldType::Long:
      return 4;
    case FieldType::Number:
      return 8;
    case FieldType::Logical:
      return 1;
    case FieldType::BCD:
      return kBcdSize;
    case FieldType::Alpha:
      break;
  }
  return 0;
}

}  // namespace

// Years are counted from March, so January and February belong to the year before and a leap day
// falls at the very end. For 0001-01-01, y is 0, doy is 306 and the result is 306 - 719468 +
// 719163 = 1; 1970-01-01 gives 719163.
std::int32_t ParadoxDate(int year, int month, int day) {
  // Days from 1970-01-01 (H. Hinnant's days_from_civil), shifted so 0001-01-01 is 1.
  const int y = year - (month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: y = -1
  // gives era -1 and yoe 399, keeping yoe within 0..399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 719163;
}

// All checks come before fopen, so a rejected column list or option leaves an existing file at
// this path untouched.
TableWriter::TableWriter(const std::string& path, std::vector<Column> columns, TableOptions options)
    : path_(path), columns_(std::move(columns)), options_(std::move(options)) {
  const int kib = options_.blockSizeKiB;
  if (kib != 1 && kib != 2 && kib != 4 && kib != 8 && kib != 16 && kib != 32)
    throw std::runtime_error("block size must be 1, 2, 4, 8, 16 or 32 KiB");
  if (options_.fileVersion < 0x05 || options_.fileVersion > 0x0C)
    throw std::runtime_error("file version must be 0x05 to 0x0C");
  if (columns_.empty() || columns_.size() > 255)
    throw std::runtime_error("a table has 1 to 255 columns");
  blockSize_ = kib * 1024;

  for (const Column& c : columns_) {
    // Names are stored zero-terminated one after another in the header, so an embedded zero would
    // split one name into two.
    if (c.name.empty() || c.name.size() > 25 || c.name.find('\0') != std::string::npos)
      throw std::runtime_error("bad column name '" + c.name + "'");
    // recordSize_ is still the sum of the columns before this one, which is this column's offset.
    Layout f{c.type, recordSize_, FixedSize(c.type), 0};
    if (c.type == FieldType::Alpha) {
      if (c.size < 1 || c.size > 255)
        throw std::runtime_error("Alpha size out of 1..255: " + c.name);
      f.size = c.size;
    } else if (c.type == FieldType::BCD) {
      if (c.size < 0 || c.size > kBcdDigits)
        throw std::runtime_error("BCD decimals out of 0..32: " + c.name);
      f.decimals = c.size;
    }
    layout_.push_back(f);
    recordSize_ += f.size;
  }
  if (options_.keyFields < 0 || static_cast<std::size_t>(options_.keyFields) > columns_.size())
    throw std::runtime_error("key fields out of 0..number of columns");
  // The key columns come first, so the key is simply the first keySize_ bytes of a row. AppendRow
  // relies on this to compare and copy it in one piece.
  for (int i = 0; i < options_.keyFields; ++i)
    keySize_ += layout_[static_cast<std::size_t>(i)].size;
  // Records don't span blocks; the remainder stays unused. With 2 KiB blocks and 30-byte records,
  // (2048 - 6) / 30 = 68 fit. The divisor can't be 0, since there is at least one column and each
  // takes at least one byte.
  recordsPerBlock_ = (blockSize_ - kBlockHeaderSize) / recordSize_;
  if (recordsPerBlock_ < 1) throw std::runtime_error("record larger than a block");

  // Only the length matters here; the counts are still zero. The length depends on the columns and
  // options alone, so the header built in Finish fits the space reserved now. 500 bytes round up
  // to 2048, 2049 to 4096.
  const std::size_t needed = Header().size();
  headerSize_ = static_cast<int>((needed + kHeaderUnit - 1) / kHeaderUnit * kHeaderUnit);
  if (headerSize_ > 0xFFFF) throw std::runtime_error("header too large");

  row_.assign(static_cast<std::size_t>(recordSize_), 0);
  block_.assign(static_cast<std::size_t>(blockSize_), 0);

  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr)
    throw std::runtime_error("cannot create " + path_ + ": " + std::strerror(errno));
  // Must come before the first read or write on the stream.
  std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  // Room for the header, written at Finish.
  const std::vector<unsigned char> zeros(static_cast<std::size_t>(headerSize_), 0);
  if (std::fwrite(zeros.data(), 1, zeros.size(), file_) != zeros.size()) Fail("write");
}

TableWriter::~TableWriter() {
  // Null after a successful Finish and after Fail, so neither a finished nor a failed table is
  // written again. A pending row that was not appended is dropped.
  if (file_ == nullptr) return;
  try {
    Finish();
  } catch (...) {
  }
}

// Closes the file and always throws. The reason is taken first because fclose may change errno.
// The constructor depends on the close here, as no destructor runs when it throws.
void TableWriter::Fail(const std::string& what) {
  const std::string reason = std::strerror(errno);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  throw std::runtime_error("cannot " + what + " " + path_ + ": " + reason);
}

// Shared check of the typed setters: the column must exist and have exactly the setter's type. It
// throws before anything is stored, so the pending row stays as it was.
const TableWriter::Layout& TableWriter::Field(int column, FieldType type) const {
  if (column < 0 || static_cast<std::size_t>(column) >= layout_.size())
    throw std::out_of_range("no column " + std::to_string(column));
  const Layout& f = layout_[static_cast<std::size_t>(column)];
  if (f.type != type)
    throw std::invalid_argument("column " + columns_[static_cast<std::size_t>(column)].name +
                                " is of another type");
  return f;
}

void TableWriter::SetBlank(int column) {
  if (column < 0 || static_cast<std::size_t>(column) >= layout_.size())
    throw std::out_of_range("no column " + std::to_string(column));
  const Layout& f = layout_[static_cast<std::size_t>(column)];
  std::memset(row_.data() + f.offset, 0, static_cast<std::size_t>(f.size));
}

void TableWriter::SetAlpha(int column, std::string_view value) {
  const Layout& f = Field(column, FieldType::Alpha);
  if (value.size() > static_cast<std::size_t>(f.size))
    throw std::length_error("value longer than column " +
                            columns_[static_cast<std::size_t>(column)].name);
  unsigned char* p = row_.data() + f.offset;
  std::memcpy(p, value.data(), value.size());
  // Clears what a longer value set earlier on the same row would leave behind. The zero padding
  // also makes "A" sort before "AB" in the key comparison.
  std::memset(p + value.size(), 0, static_cast<std::size_t>(f.size) - value.size());
}

void TableWriter::SetShort(int column, std::int16_t value) {
  PutSigned(row_.data() + Field(column, FieldType::Short).offset, static_cast<std::uint16_t>(value),
            2);
}

void TableWriter::SetLong(int column, std::int32_t value) {
  PutSigned(row_.data() + Field(column, FieldType::Long).offset, static_cast<std::uint32_t>(value),
            4);
}

void TableWriter::SetDate(int column, std::int32_t days) {
  PutSigned(row_.data() + Field(column, FieldType::Date).offset, static_cast<std::uint32_t>(days),
            4);
}

void TableWriter::SetDate(int column, int year, int month, int day) {
  SetDate(column, ParadoxDate(year, month, day));
}

// The transformed bits go out high byte first, so comparing bytes orders the numbers: -1.0 becomes
// 40 0F FF ..., 0.0 becomes 80 00 ... and 1.0 becomes BF F0 .... Zero thereby also differs from a
// blank, which is all zero bytes and sorts first.
void TableWriter::SetNumber(int column, double value) {
  unsigned char* p = row_.data() + Field(column, FieldType::Number).offset;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // Negative numbers are stored with every bit inverted, others with the sign bit set.
  if (bits >> 63)
    bits = ~bits;
  else
    bits |= std::uint64_t{1} << 63;
  for (int i = 7; i >= 0; --i, bits >>= 8) p[i] = static_cast<unsigned char>(bits);
}

void TableWriter::SetLogical(int column, bool value) {
  // Both values are nonzero, so false stays distinct from blank, and false sorts before true.
  row_[static_cast<std::size_t>(Field(column, FieldType::Logical).offset)] = value ? 0x81 : 0x80;
}

// With 2 decimals, "-12.5" puts 1, 2, 5, 0 in the last four nibbles. Byte 0 is 0x40 | 2 = 0x42,
// the last two bytes 0x12 0x50 are inverted to 0xED 0xAF, and the leading zero bytes become 0xFF.
// All checks precede the first write to the row.
void TableWriter::SetBCD(int column, std::string_view decimal) {
  const Layout& f = Field(column, FieldType::BCD);
  // Byte 0: 0x80 when not negative, 0x40, and the number of decimals. Then 32
  // digit nibbles, the last `decimals` of them the fraction. A negative value
  // has every digit nibble inverted.
  const bool negative = !decimal.empty() && decimal.front() == '-';
  if (negative || (!decimal.empty() && decimal.front() == '+')) decimal.remove_prefix(1);
  const std::size_t dot = decimal.find('.');
  std::string_view whole = decimal.substr(0, dot);
  std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : decimal.substr(dot + 1);
  // One side of the point may be empty, as in "5." or ".5", but not both.
  if (whole.empty() && fraction.empty()) throw std::invalid_argument("no digits in BCD value");
  if (!std::all_of(whole.begin(), whole.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
    throw std::invalid_argument("not a decimal number: " + std::string(decimal));
  while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
  // Surplus decimals are refused, not rounded. The whole part competes with the column's declared
  // decimals, not with those given: with 2 decimals it may have 30 digits.
  if (fraction.size() > static_cast<std::size_t>(f.decimals) ||
      whole.size() + static_cast<std::size_t>(f.decimals) > kBcdDigits)
    throw std::length_error("BCD value does not fit: " + std::string(decimal));

  // Indexes 0 and 1 stand for byte 0 and stay unused, so byte i takes nibbles 2i and 2i + 1. Whole
  // digits end just before firstFraction, and missing fraction digits stay 0.
  unsigned char nibbles[2 + kBcdDigits] = {};
  const int firstFraction = 2 + kBcdDigits - f.decimals;
  for (std::size_t i = 0; i < whole.size(); ++i)
    nibbles[firstFraction - static_cast<int>(whole.size()) + static_cast<int>(i)] =
        static_cast<unsigned char>(whole[i] - '0');
  for (std::size_t i = 0; i < fraction.size(); ++i)
    nibbles[firstFraction + static_cast<int>(i)] = static_cast<unsigned char>(fraction[i] - '0');
  unsigned char* p = row_.data() + f.offset;
  p[0] = static_cast<unsigned char>((negative ? 0x40 : 0xC0) | f.decimals);
  for (int i = 1; i < kBcdSize; ++i) {
    unsigned char b = static_cast<unsigned char>(nibbles[2 * i] << 4 | nibbles[2 * i + 1]);
    p[i] = negative ? static_cast<unsigned char>(~b) : b;
  }
}

void TableWriter::AppendRow() {
  if (file_ == nullptr) throw std::logic_error("table already finished");
  const std::size_t key = static_cast<std::size_t>(keySize_);
  // Compares the encoded bytes, not the values, as the index needs the stored order. A rejected
  // row changes nothing in the table and remains pending.
  if (key > 0 && records_ > 0 && std::memcmp(row_.data(), lastKey_.data(), key) <= 0)
    throw std::invalid_argument("keys must ascend, each once");
  // A full block is held back until another row arrives, because only then is it known to have a
  // successor. The block going out is blocksWritten_ + 1, so its next pointer is blocksWritten_ +
  // 2. When the limit is hit, the held block is still intact and Finish can write it as the last
  // one.
  if (rowsInBlock_ == recordsPerBlock_) {
    if (blocksWritten_ + 2 > kMaxBlocks) throw std::length_error("table would exceed 65535 blocks");
    WriteBlock(static_cast<std::uint16_t>(blocksWritten_ + 2));
  }
  if (key > 0) {
    lastKey_.assign(row_.begin(), row_.begin() + keySize_);
    if (rowsInBlock_ == 0)
      blockKeys_.insert(blockKeys_.end(), row_.begin(), row_.begin() + keySize_);
  }
  std::memcpy(block_.data() + kBlockHeaderSize + rowsInBlock_ * recordSize_, row_.data(),
              row_.size());
  ++rowsInBlock_;
  ++records_;
  std::fill(row_.begin(), row_.end(), 0);
}

// Needs at least one row in the block, which both callers ensure. next is 0 for the last block.
void TableWriter::WriteBlock(std::uint16_t next) {
  // Blocks are numbered from 1 and chained in file order.
  const std::uint32_t number = blocksWritten_ + 1;
  const int used = rowsInBlock_ * recordSize_;
  // The matching entry in blockKeys_ was added with the block's first row, so both lists line up
  // once the last block is written.
  if (keySize_ > 0) blockCounts_.push_back(static_cast<std::uint16_t>(rowsInBlock_));
  PutU16(block_.data(), next);
  PutU16(block_.data() + 2, number - 1);
  // Offset of the last record, not the bytes used: three 30-byte records give 60, a single one
  // gives 0.
  PutU16(block_.data() + 4, static_cast<std::uint16_t>(used - recordSize_));
  // block_ is reused, so the space after the last row may still hold rows of the previous block.
  std::memset(block_.data() + kBlockHeaderSize + used, 0,
              static_cast<std::size_t>(blockSize_ - kBlockHeaderSize - used));
  if (std::fwrite(block_.data(), 1, block_.size(), file_) != block_.size()) Fail("write");
  ++blocksWritten_;
  rowsInBlock_ = 0;
}

// Called twice: by the constructor for the size, and by Finish for the real contents. Anything
// added here must not vary in length with the row or block counts, or it could outgrow the
// reserved space.
std::vector<unsigned char> TableWriter::Header() const {
  const bool v7 = options_.fileVersion >= 0x0C;
  const std::size_t tableNameSize = v7 ? 261 : 79;
  // Leaves room for at least one terminating zero in the fixed-size name area.
  if (options_.tableName.size() >= tableNameSize) throw std::runtime_error("table name too long");
  const std::size_t n = columns_.size();
  const std::uint32_t blocks = blocksWritten_;

  std::vector<unsigned char> h(kFieldInfoV4, 0);
  unsigned char* p = h.data();
  PutU16(p + 0x00, static_cast<std::uint32_t>(recordSize_));
  PutU16(p + 0x02, static_cast<std::uint32_t>(headerSize_));
  p[0x04] = keySize_ > 0 ? 0 : 2;  // keyed or unkeyed .DB
  p[0x05] = static_cast<unsigned char>(options_.blockSizeKiB);
  PutU32(p + 0x06, records_);
  PutU16(p + 0x0A, blocks);  // blocks in use
  PutU16(p + 0x0C, blocks);  // blocks in the file
  PutU16(p + 0x0E, blocks > 0 ? 1 : 0);
  PutU16(p + 0x10, blocks);
  PutU16(p + 0x21, static_cast<std::uint32_t>(n));
  PutU16(p + 0x23, static_cast<std::uint32_t>(options_.keyFields));
  PutU32(p + 0x25, 0xFF00FF00u);  // version 4 on: encryption moved to 0x5C
  p[0x29] = options_.sortOrder;
  p[0x2D] = 1;  // change counts
  p[0x2E] = 1;
  p[0x39] = options_.fileVersion;
  PutU16(p + 0x3A, blocks);
  p[0x3E] = 0x1F;
  p[0x3F] = 0x0F;
  PutU16(p + 0x4D, 0);  // no free blocks
  PutU16(p + 0x58, 0x0100u | options_.fileVersion);
  PutU16(p + 0x5A, 0x0100u | options_.fileVersion);
  PutU32(p + 0x5C, 0);  // not encrypted
  PutU16(p + 0x64, static_cast<std::uint32_t>(n + 1));
  PutU16(p + 0x6A, options_.codePage);

  for (std::size_t i = 0; i < n; ++i) {
    const Layout& f = layout_[i];
    h.push_back(static_cast<unsigned char>(f.type));
    h.push_back(static_cast<unsigned char>(f.type == FieldType::BCD ? f.decimals : f.size));
  }
  // The table name pointer and the field name pointers: meaningful only in memory.
  h.insert(h.end(), 4 + 4 * n, 0);
  // Kept as an index, since growing the vector can move its buffer. p is not used past this point
  // for the same reason.
  const std::size_t nameAt = h.size();
  h.insert(h.end(), tableNameSize, 0);
  std::memcpy(h.data() + nameAt, options_.tableName.data(), options_.tableName.size());
  for (const Column& c : columns_) {
    h.insert(h.end(), c.name.begin(), c.name.end());
    h.push_back(0);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    h.push_back(static_cast<unsigned char>(i));
    h.push_back(static_cast<unsigned char>(i >> 8));
  }
  h.insert(h.end(), options_.sortOrderName.begin(), options_.sortOrderName.end());
  h.push_back(0);
  // Has to come after everything is appended.
  PutU16(h.data() + 0x51, static_cast<std::uint32_t>(h.size()));  // end of the header's contents
  return h;
}

// Calling it again does nothing. Without any rows no block is written, and the file is just the
// header.
void TableWriter::Finish() {
  if (file_ == nullptr) return;
  if (rowsInBlock_ > 0) WriteBlock(0);
  std::vector<unsigned char> header = Header();
  // Padded to exactly the reserved size, so block 1 starts right behind it.
  header.resize(static_cast<std::size_t>(headerSize_), 0);
  if (std::fseek(file_, 0, SEEK_SET) != 0) Fail("seek in");
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) Fail("write");
  std::FILE* file = file_;
  // Cleared before the close, because a FILE can't be used again even if fclose fails. With the
  // large buffer, a full disk may show up only at this fclose.
  file_ = nullptr;
  if (std::fclose(file) != 0)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  // The table is already complete and closed here. If writing the index throws, the .DB stays, and
  // another Finish returns without retrying.
  if (keySize_ > 0) {
    PrimaryIndexLayout layout;
    layout.fileVersion = options_.fileVersion;
    layout.blockSizeKiB = options_.blockSizeKiB;
    layout.sortOrder = options_.sortOrder;
    layout.tableName = options_.tableName;
    for (int i = 0; i < options_.keyFields; ++i) {
      const Layout& f = layout_[static_cast<std::size_t>(i)];
      layout.keyTypes.push_back({f.type, f.type == FieldType::BCD ? f.decimals : f.size});
    }
    layout.keySize = keySize_;
    WritePrimaryIndex(IndexPath(), layout, blockKeys_, blockCounts_);
  }
}

std::string TableWriter::IndexPath() const {
  // Beside the table, its extension cased alike: T.DB -> T.PX, t.db -> t.px.
  const std::size_t dot = path_.find_last_of("./");
  // When the last match is a slash, the dot belongs to a directory: "a.b/T" becomes "a.b/T.PX".
  if (dot != std::string::npos && path_[dot] == '.') {
    const bool lower = path_.compare(dot, std::string::npos, ".db") == 0;
    return path_.substr(0, dot) + (lower ? ".px" : ".PX");
  }
  return path_ + ".PX";
}

}  // namespace tools::paradox
