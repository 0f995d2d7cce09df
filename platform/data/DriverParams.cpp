/*
 * Both functions take absent and empty text alike, and either return a checked value or throw with
 * the refused text quoted in the message.
 */
#include "platform/data/DriverParams.h"

#include <charconv>

#include "platform/data/Errors.h"

namespace platform::data {

int LockTimeoutParam(const ConnectionParams& params) {
  const std::string text = params.params.Value("LOCK TIMEOUT").value_or("");
  if (text.empty()) return kDefaultLockTimeoutSeconds;
  int seconds = -1;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading minus sign, so "-5" would parse whole and lie below the upper
  // limit; this scan is what refuses it.
  const bool digits = text.find_first_not_of("0123456789") == std::string::npos;
  // A number too large for int, such as 99999999999, passes the digit scan but comes back with ec
  // set; 3600 is taken, 3601 refused.
  const auto [stop, ec] = std::from_chars(text.data(), end, seconds);
  if (!digits || ec != std::errc() || stop != end || seconds > kMaxLockTimeoutSeconds)
    throw EDBEngineError(ErrorCategory::General,
                         "Invalid LOCK TIMEOUT '" + text + "': seconds, from 0 to " +
                             std::to_string(kMaxLockTimeoutSeconds));
  return seconds;
}

std::string CharsetParam(const ConnectionParams& params) {
  // An empty name passes the check below and is returned as "".
  const std::string name = params.params.Value("CHARSET").value_or("");
  // Character set names are short bare words; anything else is a mistake.
  const bool bare = name.size() <= 63 &&
                    name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_") == std::string::npos;
  if (!bare) throw EDBEngineError(ErrorCategory::General, "Invalid CHARSET '" + name + "'");
  return name;
}

}  // namespace platform::data
