/*
 * Maps header and block format failures and errno values to EDBEngineError, whose category tells
 * callers what kind of failure it was.
 */
#include "platform/data/paradox/Error.h"

#include <cerrno>
#include <cstring>

namespace platform::data::paradox {

void ThrowFormatError(const std::string& path, const FormatError& error) {
  switch (error.kind()) {
    case FormatError::Kind::Encrypted:
      throw EDBEngineError(ErrorCategory::Unsupported,
                           "Table " + path + " can't be opened: " + error.what());
    case FormatError::Kind::NotATable:
      throw EDBEngineError(ErrorCategory::Corrupt,
                           "File " + path + " is not a Paradox table: " + error.what());
    // Leaves the switch for the throw below, which also catches a kind that no case names, so this
    // [[noreturn]] function can't fall off its end.
    case FormatError::Kind::Damaged:
      break;
  }
  throw EDBEngineError(ErrorCategory::Corrupt,
                       "Table file " + path + " is damaged: " + error.what());
}

// `error` is an errno value saved by the caller; errno itself isn't read here, since building the
// message could change it.
EDBEngineError SystemError(ErrorCategory category, const std::string& doing,
                           const std::string& path, int error, const std::string& detail) {
  // These codes override the caller's category: a General failure with ENOSPC goes out as
  // DiskFull.
  if (error == ENOSPC || error == EDQUOT) category = ErrorCategory::DiskFull;
  if (error == EROFS) category = ErrorCategory::ReadOnly;
  std::string message = doing + " " + path + ": " + std::strerror(error);
  if (!detail.empty()) message += "; " + detail;
  return EDBEngineError(category, message, error);
}

void ThrowSystemError(ErrorCategory category, const std::string& doing, const std::string& path,
                      int error, const std::string& detail) {
  throw SystemError(category, doing, path, error, detail);
}

}  // namespace platform::data::paradox
