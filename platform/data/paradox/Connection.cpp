#include "platform/data/paradox/Connection.h"

#include <filesystem>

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
