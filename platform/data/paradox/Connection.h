#pragma once
// The "STANDARD" driver: a directory of Paradox table files.
//   PATH            the directory; absent or empty: the current directory
//   DEFAULT DRIVER  PARADOX, the format of table names without extension
// Opening the connection checks nothing on disk; a missing directory or table
// is reported when a table is opened, with its path. The connection holds no
// file: each cursor opens its table's file and keeps it until it closes.

#include <memory>
#include <string>
#include <vector>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"
#include "platform/data/paradox/Cursor.h"

namespace platform::data::paradox {

class Connection : public DriverConnection {
 public:
  // `limits`: how much a batched cursor holds (Cursor.h); tests shrink it.
  explicit Connection(std::string dir, HoldLimits limits = {}) : dir_(std::move(dir)), limits_(limits) {}
  std::unique_ptr<DriverCursor> OpenCursor(const CursorRequest& request) override;
  // The table file and its companions (.PX, .Xnn, .Ynn, .MB, ...): every file of
  // the directory with the table's name, whatever its extension and letter case.
  std::vector<std::string> TableFiles(const std::string& tableName) const override;

 private:
  std::string dir_;
  HoldLimits limits_;
};

std::unique_ptr<DriverConnection> Connect(const DriverParams& params);

}  // namespace platform::data::paradox
