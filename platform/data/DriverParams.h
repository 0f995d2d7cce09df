#pragma once
// A connection's parameters, parsed once where their lines are read (an
// alias's in its alias file, Aliases.h; the program's in TDatabase::Params)
// and handed down to the driver as this one value. The values more than one
// back-end reads are checked here, so that every back-end takes and refuses
// the same ones. Names are matched without regard to letter case; the first
// line of a name wins; lines of other names are for no back-end and ignored.
//   PATH          STANDARD: the tables' directory; absent or empty: the current one
//   SERVER NAME   INTERBASE: "host[/port]:path", or a local path
//   ODBC DSN      MSSQL: the data source name
//   USER NAME     the login; absent or empty: none given
//   password      its password, wiped when the value goes
//   LOCK TIMEOUT  seconds a row another user holds is waited for; absent or
//                 empty: kDefaultLockTimeoutSeconds; 0: no wait; at most
//                 kMaxLockTimeoutSeconds
//   CHARSET       the connection's character set, a bare name; absent or empty: none given

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::data {

inline constexpr int kDefaultLockTimeoutSeconds = 5;
inline constexpr int kMaxLockTimeoutSeconds = 3600;

struct DriverParams {
  DriverParams() = default;
  ~DriverParams();  // wipes the password
  DriverParams(const DriverParams&) = default;
  DriverParams& operator=(const DriverParams&) = default;

  // Each as its line gave it; none: no such line.
  std::optional<std::string> path;
  std::optional<std::string> serverName;
  std::optional<std::string> odbcDsn;
  std::optional<std::string> userName;
  std::optional<std::string> password;
  std::optional<int> lockTimeoutSeconds;
  std::optional<std::string> charset;

  // Takes the line `name`=`value` unless a line of that name was taken
  // before. Throws EDBEngineError General for a LOCK TIMEOUT that is not
  // digits in range, and for a CHARSET with other than letters, digits and '_'.
  void Take(std::string_view name, std::string_view value);
  // The same for a "NAME=value" line; a line without '=' is ignored.
  void TakeLine(std::string_view line);
  // What this does not give, taken from `defaults` (an alias's parameters).
  void Default(const DriverParams& defaults);

  int LockTimeout() const { return lockTimeoutSeconds.value_or(kDefaultLockTimeoutSeconds); }
  std::string Charset() const { return charset.value_or(""); }
  std::string UserName() const { return userName.value_or(""); }
};

// Every line taken in turn.
DriverParams ParseDriverParams(const std::vector<std::string>& lines);

}  // namespace platform::data
