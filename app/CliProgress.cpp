#include "app/CliProgress.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

std::atomic<int> stopSignal{0};

}  // namespace

void CatchStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  // Blocked here, and so in every thread started from now on: no handler ever
  // interrupts a client library's call, and the handlers Firebird's client
  // installs for both, which shut its connections down, never run.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread([stops] {
    // While it waits the kernel lifts the two from its mask: the name tells it apart.
    pthread_setname_np(pthread_self(), kStopSignalThread);
    for (;;) {
      int signal = 0;
      if (sigwait(&stops, &signal) != 0) continue;
      int none = 0;
      stopSignal.compare_exchange_strong(none, signal);
    }
  }).detach();
}

int StopSignal() { return stopSignal.load(); }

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
