// While alive, SIGINT, SIGTERM and SIGHUP act as Ctrl+Break. During start-up, before
// anything is shown or written, they end the process at once with Ctrl+Break's exit code
// 255 (opening a device may block for ever). Once the machine takes breaks, they act as
// Ctrl+Break on the emulated PC instead of killing the process, so that the run ends
// through its normal way out (files closed, terminal restored); a second signal while the
// first has not been taken for a second puts the terminal back and ends the process as the
// signal would have. The previous handlers come back after.
#pragma once

#include <csignal>

namespace pc {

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
  struct sigaction old_int_ {
  }, old_term_{}, old_hup_{};
};

}  // namespace pc
