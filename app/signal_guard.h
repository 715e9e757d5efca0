// While alive, SIGINT, SIGTERM and SIGHUP act as Ctrl+Break on the emulated PC
// instead of killing the process, so that the run ends through its normal way
// out (files closed, terminal restored). A second signal while the first has not
// been taken for a second ends the process. The previous handlers come back after.
#pragma once

#include <csignal>

namespace pc {

class SignalGuard {
 public:
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  struct sigaction old_int_ {
  }, old_term_{}, old_hup_{};
};

}  // namespace pc
