#pragma once
// Reads a whole Paradox table with Debian's pxlib: an independent program to
// check the files we write against. Opened read-only, through a FILE*.

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PxlibField {
  std::string name;
  int type;      // pxlib's pxf* codes, the file's type bytes
  int size;      // bytes in the record
  int decimals;  // BCD only
};

// A value as text: Alpha its stored bytes; Short, Long and Autoinc decimal;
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

}  // namespace testsupport
