// grabvga and grabtext as built, on a real terminal: a tmux pane of the test's own. What
// the pane shows, and the terminal's settings before, during and after each way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/tmux_session.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a safety net for waits on the program, never a measure

class TerminalE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
    for (const char* name : {"grabvga", "grabtext"}) {
      if (!fs::exists(test_support::BuiltProgram(name))) GTEST_SKIP() << name << " is not built";
    }
  }

  // The pane's command: the terminal's settings go to `before`, then the program runs
  // (its pid in `pid`, as it execs from the shell that wrote it), then its exit code goes
  // to `status` and the settings to `after`; the pane then stays for looking at.
  std::string PaneCommand(const std::string& program, const std::vector<std::string>& args) const {
    std::string command = "cd " + test_support::ShellQuote(dir_.path().string()) +
                          " && stty -g > before; sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
                          test_support::ShellQuote(test_support::BuiltProgram(program));
    for (const std::string& arg : args) command += " " + test_support::ShellQuote(arg);
    return command + "; echo $? > status; stty -g > after; exec sleep 300";
  }

  std::string Read(const std::string& name) const {
    return test_support::WaitForFile(dir_.path() / name, kLimit).value_or("(none)");
  }

  test_support::TempDir dir_;
};

// The settings of the terminal `tty`, read from outside while a program holds it.
std::string SettingsOf(const std::string& tty) {
  return test_support::RunProcess({"/bin/sh", "-c", "stty -g -F " + test_support::ShellQuote(tty)})
      .out;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// grabtext's picture stays in the pane when it ends: row for row what its text memory
// held, in the four shade characters.
TEST_F(TerminalE2eTest, GrabtextLeavesItsShadedPictureInThePane) {
  test_support::TmuxSession tmux("grabtext-e2e", 100, 30,
                                 PaneCommand("grabtext", {"--display=terminal", "--unpaced",
                                                          "--keys=~40 text:picture.txt Esc"}));
  ASSERT_TRUE(tmux.ok());
  EXPECT_EQ(Read("status"), "0\n");
  EXPECT_EQ(Read("after"), Read("before"));

  std::vector<std::string> expected;
  std::istringstream text(Read("picture.txt"));
  for (std::string line; std::getline(text, line);) expected.push_back(line);
  const std::vector<std::string> rows = tmux.Capture();
  ASSERT_GE(rows.size(), expected.size());
  const std::vector<std::string> shown(rows.begin(), rows.begin() + expected.size());
  EXPECT_EQ(Joined(shown), Joined(expected));
  for (const char* shade : {"\u2591", "\u2592", "\u2593", "\u2588"}) {
    EXPECT_NE(Joined(shown).find(shade), std::string::npos) << shade << " is not shown";
  }
}

struct Ending {
  const char* name;
  std::vector<std::string> args;  // after --display=terminal
  const char* tmux_key;           // typed into the pane once the screen shows, if not null
  int signal;                     // sent once the screen shows, if not 0
  int exit_code;
  friend std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.name; }
};

class TerminalEndingTest : public TerminalE2eTest, public ::testing::WithParamInterface<Ending> {};

// grabvga's status rows read as text in the pane, the terminal is raw while it runs, and
// every way out puts the terminal's settings back and shows the cursor again.
TEST_P(TerminalEndingTest, GrabvgaShowsItsStatusRowsAndRestoresTheTerminal) {
  const Ending& ending = GetParam();
  std::vector<std::string> args = {"--display=terminal"};
  args.insert(args.end(), ending.args.begin(), ending.args.end());
  test_support::TmuxSession tmux("grabvga-e2e", 80, 24, PaneCommand("grabvga", args));
  ASSERT_TRUE(tmux.ok());

  if (ending.tmux_key || ending.signal) {
    const auto size_row = tmux.WaitForText("X:140 Y:125", kLimit);
    const auto movie_row = tmux.WaitForText("Movie off", kLimit);
    ASSERT_TRUE(size_row && movie_row) << Joined(tmux.Capture());
    EXPECT_LT(*size_row, *movie_row);
    EXPECT_NE(SettingsOf(tmux.Format("#{pane_tty}")), Read("before"))
        << "the terminal is not in raw mode while grabvga runs";
    if (ending.tmux_key) {
      ASSERT_TRUE(tmux.SendKeys({ending.tmux_key}));
    }
    if (ending.signal) {
      ASSERT_EQ(kill(std::stoi(Read("pid")), ending.signal), 0);
    }
  }
  EXPECT_EQ(Read("status"), std::to_string(ending.exit_code) + "\n");
  EXPECT_EQ(Read("after"), Read("before"));
  EXPECT_EQ(tmux.WaitForFormat("#{cursor_flag}", "1", kLimit), "1") << Joined(tmux.Capture());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalEndingTest,
    ::testing::Values(Ending{"Escape", {}, "Escape", 0, 0},
                      Ending{"CtrlBreakInTheScript", {"--keys=~40 Ctrl+Break"}, nullptr, 0, 255},
                      Ending{"Sigterm", {}, nullptr, SIGTERM, 255}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
