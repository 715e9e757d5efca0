// Break signals while a run is guarded: the first asks for Ctrl+Break; a second, once the
// first has waited a second untaken, ends the process as the signal would have.
#include "app/signal_guard.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "machine/break_request.h"
#include "machine/emulated_pc.h"

namespace pc {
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
    _exit(RequestCtrlBreak() ? 7 : 8);  // 7: a request was still waiting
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

}  // namespace
}  // namespace pc
