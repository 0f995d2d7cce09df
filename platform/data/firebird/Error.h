#pragma once
// Firebird's status vectors, turned into the engine's errors in this one place.
// Messages read "the engine's words" and, on the next lines, the server's own
// text. The status vector never holds a password, and no caller puts one in
// the words.

#include <ibase.h>

#include <string>

#include "platform/data/Errors.h"

namespace platform::data::firebird {

struct StatusInfo {
  ErrorCategory category = ErrorCategory::General;
  ISC_STATUS code = 0;  // the first error code
  std::string sqlState;
  std::string serverText;  // the interpreted messages, one per line
};

// True when the call that filled `status` failed.
bool Failed(const ISC_STATUS* status);
// Classifies by every code in the vector: a lock conflict may come second,
// after isc_deadlock or isc_update_conflict.
StatusInfo Describe(const ISC_STATUS* status);

[[noreturn]] void Throw(const StatusInfo& info, const std::string& words);
// `words` says what failed. Lock conflicts read "Record locked by another user."
// and a lost connection says so, whatever the words.
[[noreturn]] void ThrowStatus(const ISC_STATUS* status, const std::string& words);
inline void Check(const ISC_STATUS* status, const std::string& words) {
  if (Failed(status)) ThrowStatus(status, words);
}

}  // namespace platform::data::firebird
