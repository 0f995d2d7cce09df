/*
 * Resolves a table name to one existing regular file, by direct lookup first and a scan of the
 * folder second, and throws when there isn't exactly one answer.
 */
#include "platform/data/paradox/FindTableFile.h"

#include <filesystem>
#include <vector>

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"

namespace platform::data::paradox {

namespace fs = std::filesystem;

std::string FindTableFile(const std::string& dir, const std::string& tableName) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw EDBEngineError(ErrorCategory::NotFound, "Table directory not found: " + dir);

  // "orders" becomes "orders.DB", while "orders.db" stays as given.
  const std::string fileName = fs::path(tableName).has_extension() ? tableName : tableName + ".DB";
  const fs::path exact = fs::path(dir) / fileName;
  if (fs::is_regular_file(exact, ec)) return exact.string();

  const fs::path wanted = fs::path(fileName);
  const fs::path folder = exact.parent_path();
  // Only the last path component is matched without regard to case; a subfolder in the table name
  // is used as spelled.
  const std::string leaf = wanted.filename().string();
  std::vector<std::string> matches;
  // A folder that can't be opened yields no entries and ends as "Table not found".
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (EqualsIgnoreCase(name, leaf) && entry.is_regular_file(ec)) matches.push_back(name);
  }
  if (matches.empty())
    throw EDBEngineError(ErrorCategory::NotFound, "Table not found: " + exact.string());
  // Directory order is unspecified, so picking the first match could open a different table on
  // another machine.
  if (matches.size() > 1)
    throw EDBEngineError(ErrorCategory::NotFound, "Table name " + exact.string() +
                                                      " matches more than one file: " + matches[0] +
                                                      ", " + matches[1]);
  return (folder / matches[0]).string();
}

}  // namespace platform::data::paradox
