// While alive, SIGINT, SIGTERM and SIGHUP act as Ctrl+Break. During start-up, before
// anything is shown or written, they end the process at once with Ctrl+Break's exit code
// 255 (opening a device may block for ever). Once the machine takes breaks, they act as
// Ctrl+Break on the emulated PC instead of killing the process, so that the run ends
// through its normal way out (files closed, terminal restored); a second signal while the
// first has not been taken for a second puts the terminal back and ends the process as the
// signal would have. A signal the process was started with ignored (nohup) stays ignored.
// The previous handlers come back after, unless the machine took a break: the run then ends
// with 255, and later signals stay ignored until the process exits, so that a storm of them
// cannot change its exit code. SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU and the
// crash signals still end the process at once, after the files written beside their paths
// are renamed in (where nothing else, such as a sanitizer, handles them already).
#pragma once

#include <csignal>
#include <cstdint>
#include <iterator>

namespace app {

class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  // Ends start-up: from now on a break signal is a request the machine takes. Call before
  // the front end changes the screen or the terminal.
  void MachineTakesBreaks();

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[3]{};
  // Signals that end the process at once (as they would without us), once the trace and
  // the recorded stream are renamed into place as far as they got: a crash among them.
  static constexpr int kEndingSignals[] = {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGXCPU,
                                           SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT};
  struct sigaction old_ending_[std::size(kEndingSignals)]{};
};

}  // namespace app
