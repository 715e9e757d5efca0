// Where grabvga shows its screen when --display is not given: in a window when one can be
// opened, else in the terminal when standard output is one, else nowhere. Told apart by the
// shot (a window shoots what it shows, 960x720 as it opens; the others the machine's own
// 320x200) and by the pane (the terminal front end draws the status rows there).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_pictures.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/tmux_session.h"
#include "tests/support/xvfb_display.h"

namespace pc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a safety net for waits on the program, never a measure
constexpr const char* kScript = "--keys=~40 shot:screen.png dump:screen.bin";

struct Place {
  const char* name;
  bool x_display;  // a private Xvfb is on DISPLAY; otherwise the program sees no display
  int shot_width, shot_height;
  friend std::ostream& operator<<(std::ostream& out, const Place& p) { return out << p.name; }
};

class DisplayDefaultTest : public ::testing::TestWithParam<Place> {
 protected:
  void SetUp() override {
    if (!fs::exists(Program())) GTEST_SKIP() << Program() << " is not built";
    if (GetParam().x_display) {
      std::string error;
      display_ = test_support::XvfbDisplay::Start(error);
      if (!display_) GTEST_SKIP() << "no Xvfb: " << error;
    }
  }

  static std::string Program() { return test_support::BuiltProgram("grabvga"); }

  // The variables the program must not see: WAYLAND_DISPLAY always, DISPLAY without Xvfb.
  std::vector<std::string> Hidden() const {
    if (display_) return {"WAYLAND_DISPLAY"};
    return {"DISPLAY", "WAYLAND_DISPLAY"};
  }

  // The shot and the dump that kScript took are there, and the shot has the place's size.
  void ExpectScreenFiles() const {
    const auto shot = test_support::WaitForPng(dir_.path() / "screen.png", kLimit);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, GetParam().shot_width);
    EXPECT_EQ(shot->height, GetParam().shot_height);
    std::error_code error;
    EXPECT_EQ(fs::file_size(dir_.path() / "screen.bin", error), 64000u) << error.message();
  }

  std::unique_ptr<test_support::XvfbDisplay> display_;
  test_support::TempDir dir_;
};

const Place kHeadless{"Headless", false, 320, 200};
const Place kWindow{"Window", true, 960, 720};

std::string NameOf(const ::testing::TestParamInfo<Place>& info) {
  return info.param.name;
}

class WithoutATerminal : public DisplayDefaultTest {};

TEST_P(WithoutATerminal, RunsInAWindowIfItCanElseHeadless) {
  test_support::ProcessOptions options;
  options.work_dir = dir_.path().string();
  options.deadline = kLimit;
  options.unset_env = Hidden();
  const auto result =
      test_support::RunProcess({Program(), "--unpaced", std::string(kScript) + " Esc"}, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "") << "nothing is drawn on standard output";
  ExpectScreenFiles();
}

INSTANTIATE_TEST_SUITE_P(Displays, WithoutATerminal, ::testing::Values(kHeadless, kWindow), NameOf);

// DISPLAY naming no server, without XDG_RUNTIME_DIR (after su, in cron, in a container): a
// window asked for is one line and exit code 2, and by default the run goes on without one,
// silent (SDL's Wayland probe had printed libwayland's complaint about XDG_RUNTIME_DIR).
TEST(DeadDisplay, IsOneLineWhenAWindowIsAskedForAndSilentByDefault) {
  if (!fs::exists(test_support::BuiltProgram("grabvga"))) GTEST_SKIP() << "grabvga is not built";
  test_support::TempDir dir;
  test_support::ProcessOptions options;
  options.work_dir = dir.path().string();
  options.deadline = kLimit;
  options.unset_env = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER"};
  options.in_child = [] { setenv("DISPLAY", ":59999", 1); };
  const std::string program = test_support::BuiltProgram("grabvga");
  const auto asked =
      test_support::RunProcess({program, "--unpaced", "--display=window", "--keys=Esc"}, options);
  EXPECT_EQ(asked.exit_code, 2);
  EXPECT_EQ(std::count(asked.err.begin(), asked.err.end(), '\n'), 1) << asked.err;
  EXPECT_NE(asked.err.find(": cannot connect to the X display :59999\n"), std::string::npos)
      << asked.err;
  const auto by_default = test_support::RunProcess({program, "--unpaced", "--keys=Esc"}, options);
  EXPECT_EQ(by_default.exit_code, 0) << by_default.err;
  EXPECT_EQ(by_default.err, "");
}

class InATerminal : public DisplayDefaultTest {};

TEST_P(InATerminal, RunsInAWindowIfItCanElseInTheTerminal) {
  if (!test_support::TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  std::string command = "cd " + test_support::ShellQuote(dir_.path().string()) + " && env";
  for (const std::string& name : Hidden()) command += " -u " + name;
  if (display_) command += " DISPLAY=" + display_->name();
  command += " " + test_support::ShellQuote(Program()) + " " + test_support::ShellQuote(kScript);
  if (display_) command += "' Esc'";  // the window's keys do not come from the pane
  command += "; echo $? > status; exec sleep 300";
  test_support::TmuxSession tmux("display-default", 80, 24, command);
  ASSERT_TRUE(tmux.ok());

  if (!display_) {
    EXPECT_TRUE(tmux.WaitForText("X:140 Y:125", kLimit)) << "the status rows are not in the pane";
    ASSERT_TRUE(tmux.SendKeys({"Escape"}));
  }
  EXPECT_EQ(test_support::WaitForFile(dir_.path() / "status", kLimit).value_or("(none)"), "0\n");
  ExpectScreenFiles();
}

const Place kTerminal{"Terminal", false, 320, 200};

INSTANTIATE_TEST_SUITE_P(Displays, InATerminal, ::testing::Values(kTerminal, kWindow), NameOf);

}  // namespace
}  // namespace pc
