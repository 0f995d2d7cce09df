#pragma once
// A cursor over one Firebird table. Open reads the ordered, filtered rows (their
// row key and the presented columns) in a read-only snapshot transaction.
// Row key: the primary key; without one, the presented columns' old values.
// LockRow starts the row's own read-committed transaction and locks the row with
// SELECT ... WITH LOCK, waiting at most the lock time-out. WriteRow updates it
// with a check of the old values, then commits: each write stands by itself.
//
// CHAR values are presented without their padding blanks, as Firebird compares
// them anyway.

#include <ibase.h>

#include <memory>
#include <string>

#include "platform/data/Driver.h"
#include "platform/data/DriverParams.h"

namespace platform::data::firebird {

struct CursorOptions {
  int lockTimeoutSeconds = kDefaultLockTimeoutSeconds;
  std::string connectionCharset = "NONE";
};

std::unique_ptr<DriverCursor> OpenTableCursor(isc_db_handle* db, const CursorOptions& options,
                                              const CursorRequest& request);

}  // namespace platform::data::firebird
