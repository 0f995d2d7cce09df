#pragma once
// The indexes an in-place write must keep valid: the primary key (the first
// key-field-count columns, kept in the .PX) and the secondary index files
// beside the table: <table>.Xnn/.Ynn over column nn (hex, from 1), and the
// composite <table>.XGn/.YGn, whose .XGn header names the columns it covers.
// An index file whose columns can't be told is taken to cover them all.

#include <string>
#include <vector>

#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

struct IndexCover {
  std::string what;          // "the primary key", "the secondary index T.X02"
  std::vector<bool> covers;  // per column of the table
};

std::vector<IndexCover> FindIndexes(const std::string& dir, const std::string& tableFileName,
                                    const TableHeader& header);

}  // namespace platform::data::paradox
