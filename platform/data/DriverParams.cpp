/*
 * Turns NAME=value lines into one DriverParams. A field is filled only while it is still unset, so
 * precedence is purely the order of calls: lines taken first win, and Default, run last, supplies
 * what they left out. The lock time-out and the character set are checked as they are taken; the
 * other values are stored as given.
 */
#include "platform/data/DriverParams.h"

#include <charconv>

#include "platform/base/SafeFile.h"
#include "platform/base/TStrings.h"
#include "platform/data/Errors.h"

namespace platform::data {

namespace {

// The digit test is not redundant: from_chars accepts a leading minus, so "-5" would parse and
// pass the upper bound. A number too large for int is reported through ec. "3600" is accepted,
// "3601" refused.
int ParseLockTimeout(std::string_view text) {
  if (text.empty()) return kDefaultLockTimeoutSeconds;
  int seconds = -1;
  const char* end = text.data() + text.size();
  const bool digits = text.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [stop, ec] = std::from_chars(text.data(), end, seconds);
  if (!digits || ec != std::errc() || stop != end || seconds > kMaxLockTimeoutSeconds)
    throw EDBEngineError(ErrorCategory::General,
                         "Invalid LOCK TIMEOUT '" + std::string(text) + "': seconds, from 0 to " +
                             std::to_string(kMaxLockTimeoutSeconds));
  return seconds;
}

// An empty name passes both tests and is kept as an empty string, which Charset() gives for an
// absent one too.
std::string ParseCharset(std::string_view name) {
  // Character set names are short bare words; anything else is a mistake.
  const bool bare = name.size() <= 63 &&
                    name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_") == std::string_view::npos;
  if (!bare) throw EDBEngineError(ErrorCategory::General, "Invalid CHARSET '" + std::string(name) + "'");
  return std::string(name);
}

template <class T>
void Keep(std::optional<T>& field, const std::optional<T>& fallback) {
  if (!field) field = fallback;
}

}  // namespace

DriverParams::~DriverParams() {
  if (password) platform::WipeString(*password);
}

// A present but empty value still counts as given: after "PATH=", neither a later PATH line nor
// Default changes it. A repeated LOCK TIMEOUT or CHARSET is skipped before parsing, so a bad
// second one raises no error.
void DriverParams::Take(std::string_view name, std::string_view value) {
  const auto text = [&](std::optional<std::string>& field) {
    if (!field) field.emplace(value);
  };
  if (EqualsIgnoreCase(name, "PATH")) text(path);
  else if (EqualsIgnoreCase(name, "SERVER NAME")) text(serverName);
  else if (EqualsIgnoreCase(name, "ODBC DSN")) text(odbcDsn);
  else if (EqualsIgnoreCase(name, "USER NAME")) text(userName);
  else if (EqualsIgnoreCase(name, "password")) text(password);
  else if (EqualsIgnoreCase(name, "LOCK TIMEOUT")) {
    if (!lockTimeoutSeconds) lockTimeoutSeconds = ParseLockTimeout(value);
  } else if (EqualsIgnoreCase(name, "CHARSET")) {
    if (!charset) charset = ParseCharset(value);
  }
}

void DriverParams::TakeLine(std::string_view line) {
  // Only the first '=' splits, so "password=a=b" gives the value "a=b".
  const size_t eq = line.find('=');
  if (eq != std::string_view::npos) Take(line.substr(0, eq), line.substr(eq + 1));
}

void DriverParams::Default(const DriverParams& defaults) {
  Keep(path, defaults.path);
  Keep(serverName, defaults.serverName);
  Keep(odbcDsn, defaults.odbcDsn);
  Keep(userName, defaults.userName);
  Keep(password, defaults.password);
  Keep(lockTimeoutSeconds, defaults.lockTimeoutSeconds);
  Keep(charset, defaults.charset);
}

DriverParams ParseDriverParams(const std::vector<std::string>& lines) {
  DriverParams params;
  for (const std::string& line : lines) params.TakeLine(line);
  return params;
}

}  // namespace platform::data
