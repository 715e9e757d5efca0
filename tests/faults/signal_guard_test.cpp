// Break signals while a run is guarded: the first asks for Ctrl+Break; a second, once the
// first has waited a second untaken, ends the process as the signal would have. A signal
// ignored at the start stays ignored, and once a break is taken none can end the process.
#include "app/signal_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "machine/break_request.h"
#include "machine/emulated_pc.h"

namespace app {
namespace {

// How a child ends that raises SIGTERM once, or twice `gap` apart, under a SignalGuard
// whose machine takes breaks (or, with `starting`, still starting up).
int ChildStatus(bool twice, std::chrono::milliseconds gap, bool starting = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    SignalGuard guard;
    if (!starting) guard.MachineTakesBreaks();
    std::raise(SIGTERM);
    if (twice) {
      std::this_thread::sleep_for(gap);
      std::raise(SIGTERM);
    }
    _exit(machine::RequestCtrlBreak() ? 7 : 8);  // 7: a request was still waiting
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(SignalGuard, ASignalDuringStartUpEndsWithCtrlBreaksCode) {
  const int status = ChildStatus(false, {}, true);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
}

TEST(SignalGuard, FirstSignalAsksForCtrlBreak) {
  const int status = ChildStatus(false, {});
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(SignalGuard, SecondSignalSoonAfterIsOneRequest) {
  const int status = ChildStatus(true, std::chrono::milliseconds(10));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(SignalGuard, SecondSignalWhenTheFirstWaitedASecondEndsTheProcess) {
  const int status = ChildStatus(true, std::chrono::milliseconds(1200));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The exit code of a child running `body`, or 128 + the signal that ended it.
template <typename Body>
int ChildCode(Body body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Ignored(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler == SIG_IGN;
}

// As `nohup` leaves SIGHUP: the guard must not take over a signal the shell meant to be
// ignored, while the other break signals still act.
TEST(SignalGuard, ASignalIgnoredAtTheStartStaysIgnored) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EQ(ChildCode([signal] {
                std::signal(signal, SIG_IGN);
                {
                  SignalGuard guard;
                  guard.MachineTakesBreaks();
                  std::raise(signal);
                  if (machine::CtrlBreakRequested()) return 1;
                  if (!Ignored(signal)) return 2;
                  std::raise(signal == SIGTERM ? SIGHUP : SIGTERM);
                  if (!machine::TakeCtrlBreakRequest()) return 3;
                }
                return Ignored(signal) ? 0 : 4;
              }),
              0);
  }
}

// Once the machine has taken a break, the run ends with 255: signals that come after, up
// to the exit (the guard is gone by then), must not end the process with their own code.
TEST(SignalGuard, AfterABreakIsTakenLaterSignalsChangeNothing) {
  EXPECT_EQ(ChildCode([] {
              {
                SignalGuard guard;
                guard.MachineTakesBreaks();
                std::raise(SIGTERM);
                if (!machine::TakeCtrlBreakRequest()) return 1;
                std::raise(SIGHUP);
              }
              for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::raise(signal);
              return 42;  // the run's own way out, whatever came after
            }),
            42);
}

}  // namespace
}  // namespace app
