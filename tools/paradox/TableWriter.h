#pragma once
// Writes a new Paradox table file (.DB) row by row: for demo tables, tests and
// benchmarks. Blocks go to the file as they fill; the header is written last,
// when the counts are known. No allocation per row.
//
//   TableWriter out(path, {{"Fornecedor", FieldType::Alpha, 3}, ...}, {});
//   out.SetAlpha(0, "001"); out.SetLong(1, 42); out.AppendRow();
//   out.Finish();
//
// Unkeyed tables (file type 2), or keyed ones (type 0) with their primary
// index (.PX) beside them. Values are set on the pending row; a column left
// unset, or set blank, holds no value (all-zero bytes).

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tools::paradox {

enum class FieldType : std::uint8_t {
  Alpha = 0x01,
  Date = 0x02,
  Short = 0x03,
  Long = 0x04,
  Number = 0x06,
  Logical = 0x09,
  BCD = 0x17,
};

struct Column {
  std::string name;  // 1 to 25 characters
  FieldType type;
  // Alpha: its length, 1 to 255. BCD: the number of decimals, 0 to 32.
  // Other types: ignored, their size is fixed.
  int size = 0;
};

// File version bytes: 0x09 for 4.x, 0x0B for 5.x, 0x0C for 7.
inline constexpr std::uint8_t kVersion4 = 0x09;
inline constexpr std::uint8_t kVersion7 = 0x0C;

struct TableOptions {
  std::uint8_t fileVersion = kVersion7;  // 0x05 to 0x0C
  std::uint16_t codePage = 1252;         // the DOS code page the header names
  int blockSizeKiB = 2;                  // 1, 2, 4, 8, 16 or 32
  std::string tableName;                 // stored in the header; empty: none
  std::uint8_t sortOrder = 0x62;
  std::string sortOrderName = "ANSIINTL";
  // The first keyFields columns are the primary key: the table is keyed and
  // Finish writes its .PX too. Rows must then come in ascending order of their
  // stored key bytes, each key once.
  int keyFields = 0;
};

class TableWriter {
 public:
  // Creates (or truncates) the file. Throws std::runtime_error on a bad column
  // list or when the file can't be created.
  TableWriter(const std::string& path, std::vector<Column> columns, TableOptions options = {});
  // Finishes the table if Finish was not called; errors are then lost.
  ~TableWriter();
  TableWriter(const TableWriter&) = delete;
  TableWriter& operator=(const TableWriter&) = delete;

  int RecordSize() const { return recordSize_; }
  int RecordsPerBlock() const { return recordsPerBlock_; }

  // On the pending row. Column numbers are 0-based. Alpha values are stored
  // bytes, zero-padded; a value longer than the column throws. "" is blank.
  void SetAlpha(int column, std::string_view value);
  void SetShort(int column, std::int16_t value);
  void SetLong(int column, std::int32_t value);
  void SetNumber(int column, double value);
  // Days counted so that 0001-01-01 is day 1.
  void SetDate(int column, std::int32_t days);
  void SetDate(int column, int year, int month, int day);
  void SetLogical(int column, bool value);
  // A decimal text such as "-12.5"; at most 32 digits in all.
  void SetBCD(int column, std::string_view decimal);
  void SetBlank(int column);

  // Adds the pending row to the table and starts a blank one.
  void AppendRow();
  // Writes the last block and the header, and closes the file.
  void Finish();

 private:
  struct Layout {
    FieldType type;
    int offset;
    int size;
    int decimals;
  };
  const Layout& Field(int column, FieldType type) const;
  void WriteBlock(std::uint16_t next);
  std::vector<unsigned char> Header() const;
  std::string IndexPath() const;
  void Fail(const std::string& what);

  std::string path_;
  std::vector<Column> columns_;
  TableOptions options_;
  std::vector<Layout> layout_;
  int recordSize_ = 0;
  int blockSize_ = 0;
  int recordsPerBlock_ = 0;
  int headerSize_ = 0;
  int keySize_ = 0;

  std::FILE* file_ = nullptr;
  std::vector<unsigned char> row_;
  std::vector<unsigned char> block_;
  int rowsInBlock_ = 0;
  std::uint32_t blocksWritten_ = 0;
  std::uint32_t records_ = 0;
  std::vector<unsigned char> lastKey_;
  // Keyed tables: the first key of every data block and its record count.
  std::vector<unsigned char> blockKeys_;
  std::vector<std::uint16_t> blockCounts_;
};

// Paradox day number of a calendar date (proleptic Gregorian).
std::int32_t ParadoxDate(int year, int month, int day);

}  // namespace tools::paradox
