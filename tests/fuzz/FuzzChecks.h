#pragma once
// What the fuzz targets check, as plain functions: the libFuzzer entry points
// and the regression test (every file under regressions/) call the same code.
// Input the reader refuses is fine; a crash, a hang, an exception of another
// kind or a broken contract is a finding, thrown as Finding.

#include <stdexcept>
#include <string>
#include <string_view>

namespace fuzzchecks {

class Finding : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A settings file: the values read back obey the reader's limits.
void CheckProfileText(std::string_view text);

// A Paradox table file: the header and every record of the block chain read
// from memory, every Alpha field decoded, the write of one row planned; then
// the same bytes as a table file in `scratchDir`, opened as the program opens
// it, every row read, one row written and the file read back: only that
// row's changed fields differ.
void CheckParadoxTable(std::string_view bytes, const std::string& scratchDir);

}  // namespace fuzzchecks
