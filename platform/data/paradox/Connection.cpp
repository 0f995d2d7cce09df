/*
 * Resolves table names against one directory, either to an open cursor or to the list of files
 * sharing the table's name.
 */
#include "platform/data/paradox/Connection.h"

#include <filesystem>

#include "platform/base/TStrings.h"
#include "platform/data/paradox/Cursor.h"
#include "platform/data/paradox/FindTableFile.h"

namespace platform::data::paradox {

std::unique_ptr<DriverCursor> Connection::OpenCursor(const CursorRequest& request) {
  const std::string path = FindTableFile(dir_, request.tableName);
  // Index files and the directory's write permission are looked up beside the file found, so its
  // own parent is passed, not dir_.
  return Cursor::Open(std::filesystem::path(path).parent_path().string(), path, request, limits_);
}

std::vector<std::string> Connection::TableFiles(const std::string& tableName) const {
  namespace fs = std::filesystem;
  const fs::path wanted = fs::path(dir_) / tableName;
  // Only the last extension goes: "Orders.db" gives "Orders", which matches ORDERS.PX.
  const std::string stem = wanted.stem().string();
  std::vector<std::string> files;
  std::error_code ec;
  // With ec, a directory that can't be opened yields an empty list instead of throwing.
  for (const auto& entry : fs::directory_iterator(wanted.parent_path(), ec))
    if (EqualsIgnoreCase(entry.path().stem().string(), stem)) files.push_back(entry.path().string());
  return files;
}

std::unique_ptr<DriverConnection> Connect(const DriverParams& params) {
  // No PATH, or an empty one: the engine's own default, the current directory.
  const std::string path = params.path.value_or("");
  // An empty dir_ would give a bare table name an empty parent path, which TableFiles couldn't
  // list.
  return std::make_unique<Connection>(path.empty() ? std::string(".") : path);
}

}  // namespace platform::data::paradox
