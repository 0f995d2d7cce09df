/*
 * Picks the back-end for a driver name, compared without regard to letter case, and passes the
 * parameters on to its Connect unchanged. Errors from that Connect reach the caller as they are;
 * NotFound is thrown here only when no name matches.
 */
#include "platform/data/BuiltInDrivers.h"

#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"
#include "platform/data/firebird/Connection.h"
#include "platform/data/odbc/Connection.h"
#include "platform/data/paradox/Connection.h"

namespace platform::data {

std::unique_ptr<DriverConnection> ConnectDriver(const std::string& driverName,
                                                const DriverParams& params) {
  if (EqualsIgnoreCase(driverName, "STANDARD")) return paradox::Connect(params);
  if (EqualsIgnoreCase(driverName, "MSSQL")) return odbc::Connect(params);
  if (EqualsIgnoreCase(driverName, "INTERBASE")) return firebird::Connect(params);
  throw EDBEngineError(ErrorCategory::NotFound,
                       "Driver '" + driverName + "' is not available in this engine");
}

}  // namespace platform::data
