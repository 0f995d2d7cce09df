#include "app/CliProgress.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>

namespace {

std::atomic<int> stopSignal{0};

}  // namespace

namespace {

sigset_t StopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  return stops;
}

}  // namespace

void CatchStopSignals() {
  // Blocked here, and so in every thread started from now on: no handler ever
  // interrupts a client library's call, and the handlers Firebird's client
  // installs for both, which shut its connections down, never run. They wait,
  // pending, until StopSignal takes them between two rows.
  const sigset_t stops = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
}

int StopSignal() {
  if (const int signal = stopSignal.load(); signal != 0) return signal;
  // Looked for once a millisecond at most: a row takes microseconds, and a
  // look is a system call. The clock itself is read every 16th call: a row
  // by itself costs a few microseconds, a clock read a tenth of one.
  static unsigned calls = 0;
  if (++calls % 16 != 0) return 0;
  static std::chrono::steady_clock::time_point looked{};
  const auto now = std::chrono::steady_clock::now();
  if (now - looked < std::chrono::milliseconds(1)) return 0;
  looked = now;
  static const sigset_t stops = StopSignals();
  static const timespec none{0, 0};
  const int signal = sigtimedwait(&stops, nullptr, &none);
  if (signal > 0) stopSignal.store(signal);
  return stopSignal.load();
}

CliRunObserver::CliRunObserver(RunObserver* journal, std::ostream& err, bool terminal)
    : journal_(journal),
      err_(err),
      terminal_(terminal) {}

void CliRunObserver::BeforePost(std::string_view oldCgc, const platform::data::FieldValue& oldTipo,
                                std::string_view newCgc,
                                const platform::data::FieldValue& newTipo) {
  if (journal_ != nullptr) journal_->BeforePost(oldCgc, oldTipo, newCgc, newTipo);
}

void CliRunObserver::Progress(int done, int toVisit) {
  done_ = done;
  if (!terminal_) return;
  if (firstDone_ == 0) {
    // The rate counts from the first row: opening the table is no row's time.
    firstDone_ = done;
    start_ = lastDraw_ = std::chrono::steady_clock::now();
    return;
  }
  if (++rowsSinceClockRead_ < kRowsPerClockRead) return;
  rowsSinceClockRead_ = 0;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = (done - firstDone_) / seconds;
  const long left = static_cast<long>((toVisit - done) / rate + 0.5);
  char line[160];
  std::snprintf(line, sizeof line, "\r%d de %d linhas, %.0f linhas/s, faltam %ld:%02ld \033[K",
                done, toVisit, rate, left / 60, left % 60);
  err_ << line << std::flush;
  shown_ = true;
}

void CliRunObserver::Finish() {
  if (shown_) err_ << "\r\033[K" << std::flush;
  shown_ = false;
}
