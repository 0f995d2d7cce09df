#pragma once
// Debian's pxlib, an independent Paradox implementation, to make tables for
// the engine and to check the files we write: reads a whole table (opened
// read-only, through a FILE*), its primary index, and makes a table.

#include <optional>
#include <string>
#include <vector>

// pxlib's header declares C functions without saying so. Its pxf* codes name
// the field types below.
extern "C" {
#include <paradox.h>
}

namespace testsupport {

struct PxlibField {
  std::string name;
  int type;      // pxlib's pxf* codes, the file's type bytes
  int size;      // bytes in the record
  int decimals;  // BCD only
};

// A value as text: Alpha and Bytes their stored bytes; Short, Long and Autoinc decimal;
// Number "%.17g"; Date "YYYY-MM-DD"; Logical "true"/"false"; BCD pxlib's text.
// No value: std::nullopt.
using PxlibRow = std::vector<std::optional<std::string>>;

struct PxlibTable {
  int fileType = 0;
  int fileVersion = 0;  // pxlib's: 40, 50, 70
  int codePage = 0;
  int recordSize = 0;
  int headerSize = 0;
  int blockSizeKiB = 0;
  int numRecords = 0;
  int fileBlocks = 0;
  int firstBlock = 0;
  int lastBlock = 0;
  int primaryKeyFields = 0;
  std::string tableName;
  std::vector<PxlibField> fields;
  std::vector<PxlibRow> rows;
};

// Throws std::runtime_error with pxlib's message when it can't read the file.
PxlibTable ReadWithPxlib(const std::string& path);

struct PxlibIndexEntry {
  std::string key;  // the key fields' stored bytes
  int block;        // level 1: a data block; above: an index block
  int count;        // records beneath it
  int level;        // as pxlib reckons it
  int inBlock;      // the index block holding the entry
};

struct PxlibIndex {
  int fileType = 0;
  int levels = 0;
  int root = 0;
  std::vector<PxlibIndexEntry> entries;
  // pxlib accepted it as the table's primary index (the counts add up).
  bool attached = false;
  std::string errors;
};

// Reads a primary index with pxlib's PX_read_primary_index and attaches it to
// its table. Throws std::runtime_error when pxlib can't open or read it.
PxlibIndex ReadIndexWithPxlib(const std::string& tablePath, const std::string& indexPath);

struct PxlibColumn {
  std::string name;
  char type;       // pxlib's pxf* code
  int length = 0;  // Alpha, Bytes; BCD: decimals
};

// A table to make. Values are text: Alpha and Bytes as stored, Short/Long/Date
// as integers, Number as a decimal.
struct PxlibLayout {
  std::vector<PxlibColumn> columns;
  std::vector<PxlibRow> rows;
  int keyFields = 0;     // > 0: keyed, with a .PX beside it
  int fileVersion = 70;  // pxlib's numbering: 70 (file version 0x0C) or 50 (0x0B)
  int codePage = 1252;
};

// Makes `path` (a .DB) and, for a keyed table, the .PX beside it, rows in the
// order given. Throws std::runtime_error when pxlib fails.
void MakeWithPxlib(const std::string& path, const PxlibLayout& layout);

}  // namespace testsupport
