// Every way out of the built programs gives the terminal back as it was: a
// normal end, out of memory (203), Ctrl+Break (255), SIGTERM, SIGHUP and
// SIGINT (255), and the signals that end the process at once (128 + the
// signal): crash signals sent with kill, SIGQUIT, SIGUSR1, SIGALRM, SIGPIPE,
// SIGXCPU; one SIGTERM while the terminal reads nothing; SIGTSTP and Ctrl+Z
// give the terminal back until the run goes on. Each runs in a tmux pane of a
// server of the test's own; the pane's `stty -g` before and after must match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/reliability_build.h"
#include "tests/support/subprocess.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ShellQuote;
using test_support::TmuxSession;
using test_support::WaitForFile;

constexpr auto kLimit = 30s;  // a safety net for waits on the pane, never a measure

struct WayOut {
  std::string name;
  std::vector<std::string> args;  // after --display=terminal
  int signal = 0;                 // sent with kill once the program is up; 0 for none
  int shell_status = 0;           // $? in the pane: the exit code, or 128 + the signal
  // Reported by AddressSanitizer, which then ends the process with its own exit code.
  bool sanitizer_reports = false;
};

const WayOut kWaysOut[] = {
    {"NormalEnd", {"--unpaced", "--keys=~20 Esc"}, 0, 0},
    {"OutOfMemory", {"--memory=1"}, 0, 203},
    {"CtrlBreak", {"--unpaced", "--keys=~20 Ctrl+Break"}, 0, 255},
    {"Sigterm", {}, SIGTERM, 255},
    {"Sighup", {}, SIGHUP, 255},
    {"Sigint", {}, SIGINT, 255},
    {"Sigsegv", {}, SIGSEGV, 128 + SIGSEGV, true},
    {"Sigbus", {}, SIGBUS, 128 + SIGBUS, true},
    {"Sigfpe", {}, SIGFPE, 128 + SIGFPE, true},
    {"Sigill", {}, SIGILL, 128 + SIGILL},
    {"Sigabrt", {}, SIGABRT, 128 + SIGABRT},
    {"Sigquit", {}, SIGQUIT, 128 + SIGQUIT},
    {"Sigusr1", {}, SIGUSR1, 128 + SIGUSR1},
    {"Sigalrm", {}, SIGALRM, 128 + SIGALRM},
    {"Sigpipe", {}, SIGPIPE, 128 + SIGPIPE},
    {"Sigxcpu", {}, SIGXCPU, 128 + SIGXCPU},
};

void PrintTo(const WayOut& way, std::ostream* out) {
  *out << way.name;
}

using Case = std::tuple<std::string, WayOut>;  // program, way out

// The pid of the one child of `parent` (the program the pane's shell runs); -1 if none.
pid_t OnlyChildOf(const std::string& parent) {
  std::ifstream children("/proc/" + parent + "/task/" + parent + "/children");
  pid_t child = -1;
  if (!(children >> child)) return -1;
  return child;
}

// Whether the terminal `tty` is in raw mode now (no line editing, no echo).
bool IsRaw(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  termios settings{};
  const bool ok = ::tcgetattr(fd, &settings) == 0;
  ::close(fd);
  return ok && !(settings.c_lflag & (ICANON | ECHO));
}

// A pane that runs one of the built programs with --display=terminal and the test's
// arguments, in a directory of the test's own.
class TerminalPane {
 protected:
  // Skips when tmux or the program is missing.
  void Prepare(const std::string& program) {
    if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    program_ = test_support::BuiltProgram(program);
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }

  // The pane's command: the settings before and after the program, and its status; the
  // pane then stays to be looked at until the server goes. `between` runs after the
  // program has ended or stopped (its status then in `status`), before `after` is written.
  std::string Script(const std::vector<std::string>& args, const std::string& between = "") const {
    std::string command = ShellQuote(program_) + " --display=terminal";
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    return "cd " + ShellQuote(dir_.path().string()) + " && ulimit -c 0; stty -g > before; " +
           command + " 2> err; echo $? > status; " + between + "stty -g > after; exec sleep 300";
  }

  std::string Read(const std::string& name) const {
    return WaitForFile(dir_.path() / name, kLimit).value_or("(none)");
  }

  // What the program wrote on standard error (without waiting: it may be nothing).
  std::string ErrText() const {
    std::ifstream in(dir_.path() / "err");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string program_;
  test_support::TempDir dir_;
};

class TerminalWayOut : public TerminalPane, public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

TEST_P(TerminalWayOut, RestoresTheTerminal) {
  const WayOut& way = std::get<1>(GetParam());
  TmuxSession tmux("fault-terminal", 100, 40, Script(way.args));
  ASSERT_TRUE(tmux.ok());
  if (way.signal != 0) {
    // Up and drawing: the cursor is hidden and the pane's terminal is raw.
    ASSERT_EQ(tmux.WaitForFormat("#{cursor_flag}", "0", kLimit), "0");
    EXPECT_TRUE(IsRaw(tmux.Format("#{pane_tty}")));
    const pid_t child = OnlyChildOf(tmux.Format("#{pane_pid}"));
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(child, way.signal), 0);
  }
  const int status = way.sanitizer_reports && test_support::kSanitizedBuild
                         ? test_support::kSanitizerCrashExitCode
                         : way.shell_status;
  EXPECT_EQ(Read("status"), std::to_string(status) + "\n") << ErrText();
  EXPECT_EQ(Read("after"), Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1") << "the cursor is back";
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalWayOut,
                         ::testing::Combine(::testing::Values("grabvga", "grabtext"),
                                            ::testing::ValuesIn(kWaysOut)),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

class RunningPane : public TerminalPane {
 protected:
  // Waits until the program is up and drawing (the cursor hidden, the terminal raw); its pid.
  pid_t WaitUntilUp(const TmuxSession& tmux) const {
    if (tmux.WaitForFormat("#{cursor_flag}", "0", kLimit) != "0") return -1;
    EXPECT_TRUE(IsRaw(tmux.Format("#{pane_tty}")));
    return OnlyChildOf(tmux.Format("#{pane_pid}"));
  }
};

class TerminalProgram : public RunningPane, public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

// A tmux server stopped, so that the pane reads nothing, for as long as it lives.
class StoppedServer {
 public:
  explicit StoppedServer(pid_t server) : server_(server) { ::kill(server_, SIGSTOP); }
  ~StoppedServer() { ::kill(server_, SIGCONT); }
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

 private:
  pid_t server_;
};

// Whether the terminal `tty` takes no more output now: what was written to it is not read.
bool Full(const std::string& tty) {
  const int fd = ::open(tty.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  pollfd ready{fd, POLLOUT, 0};
  const bool full = ::poll(&ready, 1, 0) == 0;
  ::close(fd);
  return full;
}

// A terminal that reads nothing (a stalled ssh link) cannot hold the run: one SIGTERM ends
// it with Ctrl+Break's 255 while the terminal still reads nothing, its settings put back
// (the bytes the terminal does not take are dropped).
TEST_P(TerminalProgram, OneBreakSignalEndsARunWhoseTerminalReadsNothing) {
  TmuxSession tmux("fault-terminal-stuck", 100, 40, Script({}));
  ASSERT_TRUE(tmux.ok());
  const pid_t child = WaitUntilUp(tmux);
  ASSERT_GT(child, 0);
  const std::string tty = tmux.Format("#{pane_tty}");
  const pid_t server = std::stoi(tmux.Format("#{pid}"));
  StoppedServer stopped(server);
  bool full = false;
  for (auto waited = 0ms; waited < kLimit && !(full = Full(tty)); waited += 10ms) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(full) << "the program's output never filled the terminal";
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  EXPECT_EQ(Read("status"), "255\n") << ErrText();
  EXPECT_EQ(Read("after"), Read("before"));
}

using StopCase = std::tuple<std::string, std::string>;  // program, how: "kill" or "ctrl+z"

class TerminalStop : public RunningPane, public ::testing::TestWithParam<StopCase> {
 protected:
  void SetUp() override { Prepare(std::get<0>(GetParam())); }
};

// SIGTSTP (a shell's job control, or the terminal's suspend key Ctrl+Z) gives the terminal
// back and stops the program: the shell finds its settings, its screen and the cursor, and
// writes on. `fg` goes on: the terminal is raw again, and the whole picture is drawn again
// before the program ends as usual.
TEST_P(TerminalStop, GivesTheTerminalBackAndGoingOnRedrawsAll) {
  // The program runs as a job of its own, so that it may stop.
  const std::string marks =
      "printf '\\033[H'; i=0; while [ $i -lt 40 ]; do printf 'SHELL%d\\n' $i; i=$((i+1)); "
      "done; while [ ! -e go ]; do sleep 0.05; done; fg; echo $? > end; ";
  TmuxSession tmux("fault-terminal-stop", 100, 40, "set -m; " + Script({}, marks));
  ASSERT_TRUE(tmux.ok());
  const pid_t child = WaitUntilUp(tmux);
  ASSERT_GT(child, 0);
  const std::string tty = tmux.Format("#{pane_tty}");

  if (std::get<1>(GetParam()) == "ctrl+z") {
    ASSERT_TRUE(tmux.SendKeys({"C-z"}));
  } else {
    ASSERT_EQ(::kill(child, SIGTSTP), 0);
  }
  EXPECT_EQ(Read("status"), std::to_string(128 + SIGTSTP) + "\n") << "stopped";
  EXPECT_FALSE(IsRaw(tty));
  EXPECT_EQ(test_support::RunProcess({"/bin/sh", "-c", "stty -g -F " + ShellQuote(tty)}).out,
            Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1") << "the cursor is back";
  ASSERT_TRUE(tmux.WaitForText("SHELL9", kLimit));

  std::ofstream(dir_.path() / "go") << "go\n";
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "0", kLimit), "0") << "hidden again";
  EXPECT_TRUE(tmux.WaitFor(
      [](const std::vector<std::string>& rows) {
        return std::none_of(rows.begin(), rows.end(), [](const std::string& row) {
          return row.find("SHELL") != std::string::npos;
        });
      },
      kLimit))
      << "the shell's lines are still shown";
  EXPECT_TRUE(IsRaw(tty));
  ASSERT_TRUE(tmux.SendKeys({"Escape"}));
  EXPECT_EQ(Read("end"), "0\n") << ErrText();
  EXPECT_EQ(Read("after"), Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1");
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalProgram, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Programs, TerminalStop,
                         ::testing::Combine(::testing::Values("grabvga", "grabtext"),
                                            ::testing::Values("kill", "ctrl+z")),
                         [](const auto& info) {
                           const bool key = std::get<1>(info.param) == "ctrl+z";
                           return std::get<0>(info.param) + (key ? "_CtrlZ" : "_Sigtstp");
                         });

class TerminalBadCommandLine : public TerminalPane, public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { Prepare(GetParam()); }
};

// A bad command line is refused before the terminal is touched: the pane shows nothing,
// its settings stay, and the one line goes to standard error.
TEST_P(TerminalBadCommandLine, LeavesTheTerminalAlone) {
  for (const std::string bad : {"--lpt1=foo", "--keys=F13", "--lpt1=parport:/dev/zero"}) {
    SCOPED_TRACE(bad);
    std::error_code ignored;
    for (const char* name : {"before", "after", "status", "err"}) {
      fs::remove(dir_.path() / name, ignored);
    }
    TmuxSession tmux("fault-terminal-bad", 100, 40, Script({bad}));
    ASSERT_TRUE(tmux.ok());
    EXPECT_EQ(Read("status"), "2\n");
    EXPECT_EQ(Read("after"), Read("before"));
    const std::string err = ErrText();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const std::vector<std::string> rows = tmux.Capture();
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const std::string& row) {
      return row.empty();
    })) << "the pane shows something";
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalBadCommandLine, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

}  // namespace
