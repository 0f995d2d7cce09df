#pragma once
// Where a table's file is: <name>.DB in the directory (a name with an
// extension is used as given), the exact name first, else the one entry that
// matches without regard to letter case. Files copied from Windows often
// arrive upper-cased.

#include <string>

namespace platform::data::paradox {

// Throws EDBEngineError(NotFound) naming the path when the directory or the
// table is missing.
std::string FindTableFile(const std::string& dir, const std::string& tableName);

}  // namespace platform::data::paradox
