#pragma once
// Driver names, as DriverName or an alias's DRIVER give them, and the back-ends
// that serve them.

#include <memory>
#include <string>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"

namespace platform::data {

// Throws EDBEngineError naming the driver when none of that name is built in.
std::unique_ptr<DriverConnection> ConnectDriver(const std::string& driverName,
                                                const DriverParams& params);

}  // namespace platform::data
