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
  std::string dir = params.params.Value("PATH").value_or("");
  if (dir.empty()) dir = ".";
  return std::make_unique<Connection>(std::move(dir));
}

}  // namespace platform::data::paradox
