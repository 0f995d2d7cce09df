#pragma once
// ajustar-cgc-cli's exit statuses: each outcome its own, so that a script or
// cron tells "try again later" from "someone must look at the data". 0 only
// for a run that did all it was asked. A stop by SIGINT or SIGTERM is
// 128 + the signal (130, 143).

#include <exception>

enum ExitStatus : int {
  kExitDone = 0,
  kExitError = 1,          // a row or the table refused the work, or anything else went wrong
  kExitBadOptions = 2,
  kExitRetryLater = 3,     // the server can't be reached, or the connection was lost
  kExitNotAllUndone = 4,   // --undo left rows as they were
  kExitSuspectRows = 5,    // --report listed rows
  kExitWouldBeRefused = 6, // --dry-run: the run would be refused
};

struct ExitStatusText {
  ExitStatus status;
  const char* text;  // Portuguese, for --help and the manual page
};
// Every status above, in order.
extern const ExitStatusText kExitStatuses[7];

// The status for an error that ended the program: the data layer's category
// decides, never the message's text.
ExitStatus ErrorExitStatus(const std::exception& error) noexcept;
