#pragma once
// The "STANDARD" driver: a directory of Paradox table files.
//   PATH            the directory; absent or empty: the current directory
//   DEFAULT DRIVER  PARADOX, the format of table names without extension
// Opening the connection checks nothing on disk; a missing directory or table
// is reported when a table is opened, with its path.

#include <memory>

#include "platform/data/Driver.h"

namespace platform::data::paradox {

std::unique_ptr<DriverConnection> Connect(const ConnectionParams& params);

}  // namespace platform::data::paradox
