#pragma once
// Tables made and read back by pxlib, an independent Paradox implementation.
// Values are text: Alpha and Bytes as stored, Short/Long/Date as integers,
// Number as a decimal, BCD as pxlib's digits. No value is std::nullopt.

#include <optional>
#include <string>
#include <vector>

namespace pxtest {

struct Column {
  std::string name;
  char type;       // pxlib's pxf* code
  int length = 0;  // Alpha, Bytes; BCD: decimals
};

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

struct TableLayout {
  std::vector<Column> columns;
  std::vector<Row> rows;
  int keyFields = 0;      // > 0: keyed, with a .PX beside it
  int fileVersion = 70;   // pxlib's numbering: 70 (file version 0x0C) or 50 (0x0B)
  int codePage = 1252;
};

// Makes `path` (a .DB) and, for a keyed table, the .PX beside it.
void MakeTable(const std::string& path, const TableLayout& layout);

// All records, in pxlib's order, read through a read-only FILE*.
std::vector<Row> ReadTable(const std::string& path);

}  // namespace pxtest
