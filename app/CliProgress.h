#pragma once
// The command line's run observer: the journal's lines, the progress on a
// terminal's stderr (rows done, rows per second, time left), and SIGINT or
// SIGTERM as a request to stop after the row being written.

#include <chrono>
#include <ostream>

#include "adjust/AdjustmentRun.h"

// SIGINT and SIGTERM as requests to stop between two rows: blocked in the
// calling thread and in every thread started after it, so they stay pending
// until StopSignal takes them. For the life of the process; call before any
// other thread starts or any connection opens.
void CatchStopSignals();
// The first stop signal received, or 0. Called between rows: it looks for a
// pending one once a millisecond at most.
int StopSignal();

class CliRunObserver : public RunObserver {
 public:
  // `journal` may be null; `terminal` says whether to show progress on `err`.
  CliRunObserver(RunObserver* journal, std::ostream& err, bool terminal);

  void BeforePost(std::string_view oldCgc, const platform::data::FieldValue& oldTipo,
                  std::string_view newCgc, const platform::data::FieldValue& newTipo) override;
  void Progress(int done, int toVisit) override;
  bool StopRequested() override { return StopSignal() != 0; }
  // Clears the progress line, if one was shown.
  void Finish();
  // Rows done so far: the Progress calls.
  int Done() const { return done_; }

 private:
  static constexpr int kRowsPerClockRead = 64;
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  RunObserver* journal_;
  std::ostream& err_;
  bool terminal_;
  bool shown_ = false;
  int rowsSinceClockRead_ = 0;
  int firstDone_ = 0;
  int done_ = 0;
  std::chrono::steady_clock::time_point start_, lastDraw_;
};
