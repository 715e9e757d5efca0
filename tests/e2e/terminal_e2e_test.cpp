// grabvga and grabtext as built, on a real terminal: a tmux pane of the test's own, and an
// xterm on an X server of the test's own. What the terminal shows, and its settings before,
// during and after each way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/e2e_child.h"
#include "tests/support/e2e_x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xvfb_display.h"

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
  // Written once it ends: shown once tmux has read it.
  tmux.WaitFor(
      [&](const std::vector<std::string>& rows) {
        return rows.size() >= expected.size() && !expected.empty() &&
               rows[expected.size() - 1] == expected.back();
      },
      kLimit);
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

// A terminal of the test's own running a shell script, whose screen the test reads before
// and after the program runs.
class ShellTerminal {
 public:
  virtual ~ShellTerminal() = default;
  // The commands the script runs where the screen is to be read (none where the test
  // reads it without the script's help).
  virtual std::string ReadHere() const = 0;
  // False when this terminal cannot run here.
  virtual bool Start(const std::string& script, const fs::path& dir) = 0;
  // The screen's rows at the script's next reading, once they show `text`.
  virtual std::vector<std::string> Screen(const std::string& text) = 0;
  // Types a key: `tmux_key` in tmux's names, `x_key` in xdotool's.
  virtual bool Type(const std::string& tmux_key, const std::string& x_key) = 0;
};

constexpr int kColumns = 100, kRows = 40;

class TmuxTerminal final : public ShellTerminal {
 public:
  std::string ReadHere() const override { return ""; }
  bool Start(const std::string& script, const fs::path&) override {
    if (!test_support::TmuxSession::Available()) return false;
    tmux_ = std::make_unique<test_support::TmuxSession>("shell-screen", kColumns, kRows, script);
    return tmux_->ok();
  }
  std::vector<std::string> Screen(const std::string& text) override {
    tmux_->WaitForFormat("#{alternate_on}", "0", kLimit);
    tmux_->WaitForText(text, kLimit);
    return tmux_->Capture();
  }
  bool Type(const std::string& tmux_key, const std::string&) override {
    return tmux_->SendKeys({tmux_key});
  }

 private:
  std::unique_ptr<test_support::TmuxSession> tmux_;
};

// xterm prints its screen (media copy, CSI i) through a command of ours into a file, one
// reading after another.
class Xterm final : public ShellTerminal {
 public:
  std::string ReadHere() const override { return "printf '\\033[i'; "; }
  bool Start(const std::string& script, const fs::path& dir) override {
    if (!fs::exists("/usr/bin/xterm") || !test_support::XdotoolAvailable()) return false;
    std::string error;
    display_ = test_support::XvfbDisplay::Start(error);
    if (!display_) return false;
    printed_ = dir / "printed";
    xterm_ = std::make_unique<test_support::Child>(
        std::vector<std::string>{
            "/usr/bin/xterm", "-xrm", "XTerm*printerCommand: cat >> " + printed_.string(), "-xrm",
            "XTerm*printerAutoClose: true", "-xrm", "XTerm*printAttributes: 0", "-geometry",
            std::to_string(kColumns) + "x" + std::to_string(kRows) + "+0+0", "-title",
            "shell-screen", "-e", "/bin/sh", "-c", script},
        dir, std::vector<std::string>{"TMUX", "STY", "COLORTERM", "WAYLAND_DISPLAY"});
    window_ = test_support::FindWindow("shell-screen", kLimit);
    return xterm_->started() && window_.has_value();
  }
  std::vector<std::string> Screen(const std::string& text) override {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    do {
      std::vector<std::string> rows;
      std::ifstream in(printed_);
      for (std::string line; std::getline(in, line);) rows.push_back(line);
      if (rows.size() >= readings_ * kRows + kRows) {
        const auto first = rows.begin() + static_cast<std::ptrdiff_t>(readings_++ * kRows);
        return {first, first + kRows};
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "xterm did not print its screen with " << text;
    return {};
  }
  bool Type(const std::string&, const std::string& x_key) override {
    return test_support::TypeKeys(*window_, {x_key});
  }

 private:
  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::unique_ptr<test_support::Child> xterm_;
  std::optional<test_support::XWindowId> window_;
  fs::path printed_;
  std::size_t readings_ = 0;
};

// How many bytes `pid` has written so far (0 when /proc does not say).
long long BytesWritten(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  for (std::string name; in >> name;) {
    long long value = 0;
    in >> value;
    if (name == "wchar:") return value;
  }
  return 0;
}

struct Return {
  const char* name;
  const char* program;
  const char* tmux_key;  // typed once the picture shows, if not null
  const char* x_key;
  int signal;          // sent once the picture shows, if not 0
  int status;          // $? in the shell
  bool picture_below;  // the last picture is written below the shell's lines
  friend std::ostream& operator<<(std::ostream& out, const Return& r) { return out << r.name; }
};

const Return kReturns[] = {
    {"GrabvgaEscape", "grabvga", "Escape", "Escape", 0, 0, false},
    {"GrabvgaCtrlC", "grabvga", "C-c", "ctrl+c", 0, 0, false},
    {"GrabvgaSigterm", "grabvga", nullptr, nullptr, SIGTERM, 255, true},
    {"GrabvgaForcedExit", "grabvga", nullptr, nullptr, SIGQUIT, 128 + SIGQUIT, false},
    {"GrabtextEscape", "grabtext", "Escape", "Escape", 0, 0, true},
};

using ShellCase = std::tuple<std::string, Return>;  // terminal, way out

class ShellScreenTest : public TerminalE2eTest, public ::testing::WithParamInterface<ShellCase> {};

bool Blank(const std::string& row) {
  return row.find_first_not_of(' ') == std::string::npos;
}

// The program draws on the terminal's alternate screen: on each way out the shell's lines
// come back where they were, and below them the program's last picture when it shows one,
// else nothing.
TEST_P(ShellScreenTest, ComesBackOnEveryWayOut) {
  const auto& [kind, way] = GetParam();
  std::unique_ptr<ShellTerminal> terminal;
  if (kind == "tmux") {
    terminal = std::make_unique<TmuxTerminal>();
  } else {
    terminal = std::make_unique<Xterm>();
  }
  // The shell's lines, a reading, the program once `go` is there, its status, a line that
  // says it ended (once it shows, all the program wrote is shown), a reading.
  const std::string script =
      "cd " + test_support::ShellQuote(dir_.path().string()) +
      " && ulimit -c 0; printf 'SHELL1\\nSHELL2\\nSHELL3\\n'; " + terminal->ReadHere() +
      "while [ ! -e go ]; do sleep 0.05; done; sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' " +
      test_support::ShellQuote(test_support::BuiltProgram(way.program)) +
      " --display=terminal 2> err; echo $? > status; echo ENDED; " + terminal->ReadHere() +
      "exec sleep 300";
  if (!terminal->Start(script, dir_.path())) GTEST_SKIP() << kind << " cannot run here";
  const std::vector<std::string> before = terminal->Screen("SHELL3");
  ASSERT_GE(before.size(), 3u);
  EXPECT_EQ(before[2], "SHELL3") << Joined(before);

  std::ofstream(dir_.path() / "go") << "go\n";
  const pid_t pid = std::stoi(Read("pid"));
  // Up once it has drawn a picture or two.
  for (auto waited = 0ms; waited < kLimit && BytesWritten(pid) < 20000; waited += 20ms) {
    std::this_thread::sleep_for(20ms);
  }
  if (way.tmux_key) {
    ASSERT_TRUE(terminal->Type(way.tmux_key, way.x_key));
  }
  if (way.signal) {
    ASSERT_EQ(kill(pid, way.signal), 0);
  }
  EXPECT_EQ(Read("status"), std::to_string(way.status) + "\n");

  const std::vector<std::string> after = terminal->Screen("ENDED");
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(after[row], before[row]) << row;
  const auto ended = std::find(after.begin(), after.end(), "ENDED");
  ASSERT_TRUE(ended != after.end() && ended - after.begin() >= 3) << Joined(after);
  const bool below =
      std::any_of(after.begin() + 3, ended, [](const std::string& row) { return !Blank(row); });
  EXPECT_EQ(below, way.picture_below) << Joined(after);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ShellScreenTest,
                         ::testing::Combine(::testing::Values("tmux", "xterm"),
                                            ::testing::ValuesIn(kReturns)),
                         [](const auto& info) {
                           return std::get<0>(info.param) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace pc
