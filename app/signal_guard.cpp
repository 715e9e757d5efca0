#include "app/signal_guard.h"

#include <unistd.h>

#include <atomic>

#include "machine/break_request.h"

namespace pc {
namespace {

// The machine's count of breaks taken when the guard began.
std::atomic<std::uint64_t> g_taken_at_start{0};
// False while the run starts up: nothing has been shown or written yet, and opening a
// device may block (a pipe with no writer, a network source), so a break ends it at once.
std::atomic<bool> g_machine_takes_breaks{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr int kCtrlBreakExitCode = 255;

// The machine takes a request within one capture. One still waiting after a second means
// nothing is taking it (the start-up is stuck opening a device, say): a second signal then
// ends the process as it would have without us. Once the machine has taken a break the run
// is ending with 255, and a signal adds nothing.
extern "C" void OnBreakSignal(int signal) {
  if (!g_machine_takes_breaks.load(std::memory_order_relaxed)) _exit(kCtrlBreakExitCode);
  if (!RequestCtrlBreak()) return;
  if (CtrlBreaksTaken() != g_taken_at_start.load()) return;
  if (CtrlBreakWaitNs() > 1'000'000'000) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
}

}  // namespace

SignalGuard::SignalGuard() {
  g_taken_at_start.store(CtrlBreaksTaken());
  struct sigaction action {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    sigaction(kSignals[i], nullptr, &old_[i]);
    if (old_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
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
}

}  // namespace pc
