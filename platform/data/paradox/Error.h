#pragma once
// The one place this driver turns its own failures into engine errors.
// Messages name the table file.

#include <string>

#include "platform/data/Errors.h"
#include "platform/data/paradox/Format.h"

namespace platform::data::paradox {

[[noreturn]] void ThrowFormatError(const std::string& path, const FormatError& error);

// "<doing> <path>: <strerror>", as DiskFull for ENOSPC/EDQUOT, ReadOnly for
// EROFS, else `category`.
EDBEngineError SystemError(ErrorCategory category, const std::string& doing,
                           const std::string& path, int error, const std::string& detail = {});
[[noreturn]] void ThrowSystemError(ErrorCategory category, const std::string& doing,
                                   const std::string& path, int error,
                                   const std::string& detail = {});

}  // namespace platform::data::paradox
