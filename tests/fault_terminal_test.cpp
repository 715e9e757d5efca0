// Every way out of the built programs gives the terminal back as it was: a
// normal end, out of memory (203), Ctrl+Break (255), SIGTERM, SIGHUP and
// SIGINT (255), and crash signals sent with kill. Each runs in a tmux pane of
// a server of the test's own; the pane's `stty -g` before and after must match.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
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
};

const WayOut kWaysOut[] = {
    {"NormalEnd", {"--unpaced", "--keys=~20 Esc"}, 0, 0},
    {"OutOfMemory", {"--memory=1"}, 0, 203},
    {"CtrlBreak", {"--unpaced", "--keys=~20 Ctrl+Break"}, 0, 255},
    {"Sigterm", {}, SIGTERM, 255},
    {"Sighup", {}, SIGHUP, 255},
    {"Sigint", {}, SIGINT, 255},
    {"Sigsegv", {}, SIGSEGV, 128 + SIGSEGV},
    {"Sigabrt", {}, SIGABRT, 128 + SIGABRT},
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
  // pane then stays to be looked at until the server goes.
  std::string Script(const std::vector<std::string>& args) const {
    std::string command = ShellQuote(program_) + " --display=terminal";
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    return "cd " + ShellQuote(dir_.path().string()) + " && stty -g > before; " + command +
           " 2> err; echo $? > status; stty -g > after; exec sleep 300";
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
  // Under AddressSanitizer SIGSEGV is reported by the sanitizer and ends the process with
  // its exit code (SIGABRT it leaves alone).
  const bool crash = way.signal == SIGSEGV;
  const int status = crash && test_support::kSanitizedBuild ? test_support::kSanitizerCrashExitCode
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
