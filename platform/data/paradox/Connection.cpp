#include "platform/data/paradox/Connection.h"

#include "platform/data/Errors.h"

namespace platform::data::paradox {

std::unique_ptr<DriverConnection> Connect(const ConnectionParams&) {
  throw EDBEngineError(ErrorCategory::Unsupported, "Paradox driver under construction");
}

}  // namespace platform::data::paradox
