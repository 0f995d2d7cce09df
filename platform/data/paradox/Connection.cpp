#include "platform/data/paradox/Connection.h"

#include <filesystem>

#include "platform/base/TStrings.h"
#include "platform/data/paradox/Cursor.h"
#include "platform/data/paradox/TableFile.h"

namespace platform::data::paradox {

namespace {

class Connection : public DriverConnection {
 public:
  explicit Connection(std::string dir) : dir_(std::move(dir)) {}

  std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) override {
    const std::string path = FindTableFile(dir_, request.tableName);
    return Cursor::Open(std::filesystem::path(path).parent_path().string(), path, request);
  }

  // The table file and its companions (.PX, .Xnn, .Ynn, .MB, ...): every file of
  // the directory with the table's name, whatever its extension and letter case.
  std::vector<std::string> TableFiles(const std::string& tableName) const override {
    namespace fs = std::filesystem;
    const fs::path wanted = fs::path(dir_) / tableName;
    const std::string stem = wanted.stem().string();
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(wanted.parent_path(), ec))
      if (EqualsIgnoreCase(entry.path().stem().string(), stem)) files.push_back(entry.path().string());
    return files;
  }

 private:
  std::string dir_;
};

}  // namespace

std::unique_ptr<DriverConnection> Connect(const ConnectionParams& params) {
  // No PATH, or an empty one: the engine's own default, the current directory.
  const std::optional<std::string> path = params.params.Value("PATH");
  return std::make_unique<Connection>(path && !path->empty() ? *path : std::string("."));
}

}  // namespace platform::data::paradox
