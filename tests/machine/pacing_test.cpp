// The machine clock against the wall clock, from the --stats line of real
// runs of grabvga: unpaced, machine time passes far faster than wall time;
// paced, a run that was stalled (stopped with SIGSTOP) jumps its clock to the
// wall clock and goes on at one capture a field, instead of racing through
// the captures it missed. The bounds are wide: a loaded host only makes a
// paced run stall more, which the checks allow.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BuiltProgram;

struct Stats {
  unsigned long captures = 0;
  unsigned long failed = 0;
  double machine_s = 0;
  double wall_s = 0;
};

std::optional<Stats> ParseStats(const std::string& err) {
  static const std::regex kLine(
      "captures ([0-9]+), failed ([0-9]+), key tests [0-9]+, machine time ([0-9.]+) s, "
      "wall time ([0-9.]+) s");
  std::smatch m;
  if (!std::regex_search(err, m, kLine)) return std::nullopt;
  return Stats{std::stoul(m[1]), std::stoul(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// A child process whose standard error is kept, and that the test may stop and continue.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& work_dir) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(err[1], 2);
      if (::chdir(work_dir.c_str()) != 0) ::_exit(127);
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(err[1]);
    err_fd_ = err[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0 && err_fd_ >= 0; }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Reads standard error to its end and reaps the child; its exit code, or -1 when it had
  // to be killed at the deadline.
  int Wait(std::chrono::seconds deadline, std::string& err) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    pollfd fd{err_fd_, POLLIN, 0};
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms) {
        ::kill(pid_, SIGKILL);
        break;
      }
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(err_fd_, buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  bool reaped_ = false;
};

class Pacing : public testing::Test {
 protected:
  void SetUp() override {
    program_ = BuiltProgram("grabvga");
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }
  std::string program_;
  test_support::TempDir dir_;
};

TEST_F(Pacing, UnpacedMachineTimeRunsFarAheadOfTheWallClock) {
  test_support::ProcessOptions options;
  options.work_dir = dir_.path().string();
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  const auto result = test_support::RunProcess(
      {program_, "--display=none", "--unpaced", "--stats", "--keys=~10000ms Esc"}, options);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto stats = ParseStats(result.err);
  ASSERT_TRUE(stats) << result.err;
  EXPECT_GE(stats->machine_s, 10.0);
  // A paced run would take the whole 10 s; unpaced, these 500 captures take milliseconds.
  EXPECT_LT(stats->wall_s, 5.0) << result.err;
  EXPECT_GE(stats->captures, 400u) << "one capture a field of machine time";
}

TEST_F(Pacing, AStalledPacedRunGoesOnAtTheWallClockWithoutCatchingUp) {
  constexpr double kRunS = 4.0;    // machine time until Esc
  constexpr auto kStall = 2000ms;  // how long the run is stopped, at least
  const fs::path running = dir_.path() / "running.txt";
  Child child(
      {program_, "--display=none", "--stats", "--keys=text:" + running.string() + " ~4000ms Esc"},
      dir_.path());
  ASSERT_TRUE(child.started());
  // The text: save is made at the first key test: the run has begun.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!fs::exists(running) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(fs::exists(running)) << "the run did not begin";
  std::this_thread::sleep_for(500ms);
  child.Signal(SIGSTOP);
  std::this_thread::sleep_for(kStall);
  child.Signal(SIGCONT);
  std::string err;
  ASSERT_EQ(child.Wait(60s, err), 0) << err;
  const auto stats = ParseStats(err);
  ASSERT_TRUE(stats) << err;

  EXPECT_GE(stats->machine_s, kRunS);
  // The clock jumped over the stall, so machine time ends close to wall time: neither far
  // ahead (it never runs ahead of the wall clock) nor far behind.
  EXPECT_LT(std::abs(stats->machine_s - stats->wall_s), 1.5) << err;
  // Captures ran only in the machine time that was not jumped over: at most one a field
  // (20 ms) of the run less the stall. Catching up would have made every field's capture.
  const double stall_s = std::chrono::duration<double>(kStall).count();
  const double ran_s = stats->machine_s - stall_s;
  EXPECT_LE(static_cast<double>(stats->captures), 50 * (ran_s + 0.2) + 10) << err;
}

}  // namespace
