#include "app/signal_guard.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "frontends/terminal/terminal_mode.h"
#include "machine/break_request.h"

namespace pc {
namespace {

std::atomic<std::int64_t> g_first_request_ns{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
// False while the run starts up: nothing has been shown or written yet, and opening a
// device may block (a pipe with no writer, a network source), so a break ends it at once.
std::atomic<bool> g_machine_takes_breaks{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kCtrlBreakExitCode = 255;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The machine takes a request within one capture. One still waiting after a second means
// nothing is taking it (a write to a terminal that reads nothing, say): a second signal then
// puts the terminal back and ends the process as it would have without us.
extern "C" void OnBreakSignal(int signal) {
  if (!g_machine_takes_breaks.load(std::memory_order_relaxed)) _exit(kCtrlBreakExitCode);
  const std::int64_t now = MonotonicNs();
  if (!RequestCtrlBreak()) {
    g_first_request_ns.store(now, std::memory_order_relaxed);
    return;
  }
  if (now - g_first_request_ns.load(std::memory_order_relaxed) > 1'000'000'000) {
    RestoreTerminalBeforeExit();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

}  // namespace

SignalGuard::SignalGuard() {
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &old_int_);
  sigaction(SIGTERM, &action, &old_term_);
  sigaction(SIGHUP, &action, &old_hup_);
}

void SignalGuard::MachineTakesBreaks() {
  g_machine_takes_breaks.store(true, std::memory_order_relaxed);
}

SignalGuard::~SignalGuard() {
  g_machine_takes_breaks.store(false, std::memory_order_relaxed);
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGTERM, &old_term_, nullptr);
  sigaction(SIGHUP, &old_hup_, nullptr);
}

}  // namespace pc
