// SIGINT, SIGTERM, SIGHUP and SIGQUIT turned into a request that a command ends through its
// own way out, so that its temporary files go with it.
#pragma once

#include <array>
#include <csignal>

namespace grabmovie {

// While alive, SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl+\, which would dump core and
// leave the temporary files) call `handler` (which must be async-signal-safe)
// instead of ending the process; `flags` as sigaction takes them (SA_RESETHAND: a second
// signal ends the process as it would have). A signal the process was started with ignored
// (nohup) stays ignored.
class BreakOnSignals {
 public:
  explicit BreakOnSignals(void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      sigaction(kSignals[i], nullptr, &old_[i]);
      if (old_[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~BreakOnSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  BreakOnSignals(const BreakOnSignals&) = delete;
  BreakOnSignals& operator=(const BreakOnSignals&) = delete;

 private:
  static constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::array<struct sigaction, 4> old_{};
};

}  // namespace grabmovie
