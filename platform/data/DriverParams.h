#pragma once
// The driver parameters more than one back-end reads, parsed and checked here
// so that every back-end takes and refuses the same values.
//   LOCK TIMEOUT  seconds a row another user holds is waited for; absent or
//                 empty: kDefaultLockTimeoutSeconds; 0: no wait; at most
//                 kMaxLockTimeoutSeconds
//   CHARSET       the connection's character set, a bare name; absent or empty: none given

#include <string>

#include "platform/data/Driver.h"

namespace platform::data {

inline constexpr int kDefaultLockTimeoutSeconds = 5;
inline constexpr int kMaxLockTimeoutSeconds = 3600;

// Throws EDBEngineError General for anything but digits in range.
int LockTimeoutParam(const ConnectionParams& params);
// Throws EDBEngineError General for a name with other than letters, digits and '_'.
std::string CharsetParam(const ConnectionParams& params);

}  // namespace platform::data
