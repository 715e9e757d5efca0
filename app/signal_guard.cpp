#include "app/signal_guard.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "app/front_end_kinds.h"
#include "machine/break_request.h"
#include "machine/save_file.h"

namespace app {

using machine::CommitReplacingFilesBeforeExit;
using machine::CtrlBreaksTaken;

namespace {

// The machine's count of breaks taken when the guard began.
std::atomic<std::uint64_t> g_taken_at_start{0};
// False while the run starts up: nothing has been shown or written yet, and opening a
// device may block (a pipe with no writer, a network source), so a break ends it at once.
std::atomic<bool> g_machine_takes_breaks{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kCtrlBreakExitCode = 255;

// When the first break signal of the run came (CLOCK_MONOTONIC); 0 before it.
std::atomic<std::int64_t> g_first_signal_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// steady_clock reads CLOCK_MONOTONIC straight through clock_gettime, which a signal
// handler may call.
std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The machine takes a request within one capture, and a run that took one ends within
// moments. So a signal a second after the first that finds the request still waiting (the
// machine is stuck: opening a device, writing to a terminal that reads nothing), or the run
// still not ended after taking it (its front end stuck the same way), puts the terminal back
// and ends the process as it would have without us. Sooner, a signal adds nothing: a storm
// of them ends with the 255 of the break taken.
extern "C" void OnBreakSignal(int signal) {
  if (!g_machine_takes_breaks.load(std::memory_order_relaxed)) {
    CommitReplacingFilesBeforeExit();
    _exit(kCtrlBreakExitCode);
  }
  const std::int64_t now = MonotonicNs();
  std::int64_t unset = 0;
  g_first_signal_ns.compare_exchange_strong(unset, now);
  const bool taken = CtrlBreaksTaken() != g_taken_at_start.load();
  if (!taken && !machine::RequestCtrlBreak()) return;  // a new request for the machine to take
  if (now - g_first_signal_ns.load() <= 1'000'000'000) return;
  CommitReplacingFilesBeforeExit();  // the trace and the recorded stream, as far as they got
  RestoreFrontEndsBeforeExit();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

extern "C" void OnEndingSignal(int signal) {
  CommitReplacingFilesBeforeExit();
  std::signal(signal, SIG_DFL);
  std::raise(signal);  // acts once this handler returns
}

}  // namespace

SignalGuard::SignalGuard() {
  g_taken_at_start.store(CtrlBreaksTaken());
  g_first_signal_ns.store(0);
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &old_[i]);
    if (old_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
  struct sigaction ending {};
  ending.sa_handler = OnEndingSignal;
  sigemptyset(&ending.sa_mask);
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    sigaction(kEndingSignals[i], nullptr, &old_ending_[i]);
    if (old_ending_[i].sa_handler == SIG_DFL) sigaction(kEndingSignals[i], &ending, nullptr);
  }
}

void SignalGuard::MachineTakesBreaks() {
  g_machine_takes_breaks.store(true, std::memory_order_relaxed);
}

SignalGuard::~SignalGuard() {
  g_machine_takes_breaks.store(false, std::memory_order_relaxed);
  const bool took_break = CtrlBreaksTaken() != g_taken_at_start.load();
  for (int i = 0; i < 3; ++i) {
    if (took_break) {
      std::signal(kSignals[i], SIG_IGN);
    } else {
      sigaction(kSignals[i], &old_[i], nullptr);
    }
  }
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (old_ending_[i].sa_handler == SIG_DFL)
      sigaction(kEndingSignals[i], &old_ending_[i], nullptr);
  }
}

}  // namespace app
