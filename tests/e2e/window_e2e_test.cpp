// grabvga and grabtext as built, in a window on a private Xvfb server: what the window
// shows against the machine's own picture, keys typed into it with xdotool, and the ways
// the window ends a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frontends/window/window_layout.h"
#include "render/png_file.h"
#include "tests/support/e2e_child.h"
#include "tests/support/e2e_pictures.h"
#include "tests/support/e2e_x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"
#include "tests/support/xvfb_display.h"

namespace pc {

using frontends::PixelRect;
using render::ReadPng;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kLimit = 60s;  // a safety net for waits on the program, never a measure
constexpr int kOpeningWidth = 960, kOpeningHeight = 720;
// grabvga's status rows start at character row 20: the picture above them is all that
// changes between a live and a frozen screen (a capture that loses sync rewrites row 22).
constexpr int kStatusTop = 19 * 8;

class WindowE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_support::XdotoolAvailable()) GTEST_SKIP() << "xdotool is not installed";
    std::string error;
    display_ = test_support::XvfbDisplay::Start(error);
    if (!display_) GTEST_SKIP() << "no Xvfb: " << error;
    x_ = test_support::XClient::Open(error);
    ASSERT_TRUE(x_) << error;
    for (const char* name : {"grabvga", "grabtext"}) {
      if (!fs::exists(Program(name))) GTEST_SKIP() << Program(name) << " is not built";
    }
  }

  static std::string Program(const std::string& name) { return test_support::BuiltProgram(name); }

  test_support::ProcessOptions InDir(bool with_display) const {
    test_support::ProcessOptions options;
    options.work_dir = dir_.path().string();
    options.deadline = kLimit;
    if (!with_display) options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    return options;
  }

  // Captures `window` until `done` holds for what it shows, for at most the limit.
  template <typename Done>
  std::optional<RgbImage> CaptureUntil(test_support::XWindowId window, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::optional<RgbImage> shown;
    do {
      shown = x_->Capture(window);
      if (shown && done(*shown)) return shown;
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  // The window named `name` once it shows a picture, so the program is running. While SDL
  // makes the renderer it hides the new window and shows it again, and a close request sent
  // then is lost (one run in a hundred under load); after the first picture none is.
  std::optional<test_support::XWindowId> ShowingWindow(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    do {
      if (const auto window = test_support::FindWindow(name, kLimit)) {
        const auto shown = x_->Capture(*window);
        if (shown && std::any_of(shown->rgb.begin(), shown->rgb.end(), [](auto v) { return v; }))
          return window;
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }

  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::unique_ptr<test_support::XClient> x_;
  test_support::TempDir dir_;
};

class WindowShotTest : public WindowE2eTest, public ::testing::WithParamInterface<std::string> {};

// The same unpaced script shot in the window and headless: the window's shot is the
// machine's picture stretched to the window by the window's own layout rule.
TEST_P(WindowShotTest, ShowsTheMachineScreenStretchedToTheWindow) {
  const std::string program = Program(GetParam());
  const auto windowed = test_support::RunProcess(
      {program, "--display=window", "--unpaced", "--keys=~40 shot:window.png Esc"}, InDir(true));
  ASSERT_EQ(windowed.exit_code, 0) << windowed.err;
  const auto headless = test_support::RunProcess(
      {program, "--display=none", "--unpaced", "--keys=~40 shot:machine.png Esc"}, InDir(false));
  ASSERT_EQ(headless.exit_code, 0) << headless.err;

  const auto window = ReadPng(dir_.path() / "window.png");
  const auto machine = ReadPng(dir_.path() / "machine.png");
  ASSERT_TRUE(window && machine);
  EXPECT_EQ(window->width, kOpeningWidth);
  EXPECT_EQ(window->height, kOpeningHeight);
  EXPECT_TRUE(std::any_of(machine->rgb.begin(), machine->rgb.end(), [](auto v) { return v; }))
      << "the machine's picture is all black";
  const test_support::Difference difference = test_support::Compare(
      *window, test_support::ScaledIntoWindow(*machine, window->width, window->height));
  EXPECT_EQ(difference.count, 0) << "first at" << difference.where;
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowShotTest, ::testing::Values("grabvga", "grabtext"),
                         [](const auto& info) { return info.param; });

// `machine` drawn as blocks of `multiple` x `multiple` window pixels from `place`'s corner,
// black around: what whole-multiple scaling must show.
RgbImage BlocksIntoWindow(const RgbImage& machine, int width, int height, const PixelRect& place,
                          int multiple) {
  RgbImage window{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0)};
  for (int y = 0; y < machine.height * multiple; ++y) {
    for (int x = 0; x < machine.width * multiple; ++x) {
      const std::uint8_t* from =
          &machine.rgb[(std::size_t(y / multiple) * machine.width + x / multiple) * 3];
      std::copy(from, from + 3, &window.rgb[(std::size_t(place.y + y) * width + place.x + x) * 3]);
    }
  }
  return window;
}

struct Look {
  const char* name;
  const char* program;
  std::vector<std::string> options;
  frontends::PixelSize window;
  PixelRect place;
  int multiple;                            // whole-number blocks of this many pixels; 0: stretched
  frontends::Filter filter = frontends::Filter::kSharp;  // how it is stretched
  friend std::ostream& operator<<(std::ostream& out, const Look& l) { return out << l.name; }
};

class WindowLookTest : public WindowE2eTest, public ::testing::WithParamInterface<Look> {};

// The window's options as the window shows them: its size, and the picture's place and
// scale against the machine's own picture shot headless.
TEST_P(WindowLookTest, ShowsThePictureAsTheOptionsAsk) {
  const Look& look = GetParam();
  std::vector<std::string> windowed = {Program(look.program), "--display=window", "--unpaced",
                                       "--keys=~40 shot:window.png Esc"};
  windowed.insert(windowed.begin() + 1, look.options.begin(), look.options.end());
  const auto run = test_support::RunProcess(windowed, InDir(true));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto headless = test_support::RunProcess(
      {Program(look.program), "--display=none", "--unpaced", "--keys=~40 shot:machine.png Esc"},
      InDir(false));
  ASSERT_EQ(headless.exit_code, 0) << headless.err;

  const auto window = ReadPng(dir_.path() / "window.png");
  const auto machine = ReadPng(dir_.path() / "machine.png");
  ASSERT_TRUE(window && machine);
  ASSERT_EQ(window->width, look.window.width);
  ASSERT_EQ(window->height, look.window.height);
  const RgbImage expected =
      look.multiple
          ? BlocksIntoWindow(*machine, window->width, window->height, look.place, look.multiple)
          : test_support::ScaledIntoWindow(*machine, window->width, window->height, look.place,
                                           look.filter);
  const test_support::Difference difference = test_support::Compare(*window, expected);
  EXPECT_EQ(difference.count, 0) << "first at" << difference.where;
}

INSTANTIATE_TEST_SUITE_P(
    Options, WindowLookTest,
    ::testing::Values(
        Look{"WindowSize", "grabvga", {"--window=800x500"}, {800, 500}, {67, 0, 666, 500}, 0},
        Look{"SquareAspect",
             "grabvga",
             {"--window=960x720", "--aspect=square"},
             {960, 720},
             {0, 60, 960, 600},
             3},
        Look{"IntegerSquare",
             "grabvga",
             {"--window=1000x700", "--scaling=integer", "--aspect=square"},
             {1000, 700},
             {20, 50, 960, 600},
             3},
        Look{"IntegerFourByThree",
             "grabvga",
             {"--window=1000x800", "--scaling=integer"},
             {1000, 800},
             {20, 40, 960, 720},
             0},
        Look{"IntegerTextSquare",
             "grabtext",
             {"--window=1300x900", "--scaling=integer", "--aspect=square"},
             {1300, 900},
             {10, 50, 1280, 800},
             2},
        Look{"FullScreen", "grabvga", {"--fullscreen"}, {1280, 1024}, {0, 32, 1280, 960}, 0},
        Look{"NearestFilter",
             "grabtext",
             {"--filter=nearest"},
             {960, 720},
             {0, 0, 960, 720},
             0,
             frontends::Filter::kNearest},
        Look{"IntegerSquareAlikeInBothFilters",
             "grabvga",
             {"--window=1000x700", "--scaling=integer", "--aspect=square", "--filter=nearest"},
             {1000, 700},
             {20, 50, 960, 600},
             3}),
    [](const auto& info) { return std::string(info.param.name); });

// S in the script freezes the picture and the window keeps showing the shot taken then;
// F1 typed into the window resumes it, s freezes it again, Escape ends with exit code 0.
TEST_F(WindowE2eTest, KeysTypedIntoTheWindowFreezeAndResumeGrabvga) {
  test_support::Child child(
      {Program("grabvga"), "--display=window", "--keys=~40 S ~5 shot:frozen.png"}, dir_.path());
  ASSERT_TRUE(child.started());
  const auto frozen = test_support::WaitForPng(dir_.path() / "frozen.png", kLimit);
  ASSERT_TRUE(frozen);
  const auto window = ShowingWindow("grabvga");
  ASSERT_TRUE(window);
  EXPECT_EQ(test_support::WindowName(*window),
            "grabvga — S freeze · M record · F snapshot · 0–9 play · R repeat · Esc quit · "
            "Ctrl+F5 screenshot");
  const int picture_rows = [&] {
    const PixelRect place = frontends::FitFourByThree(frozen->width, frozen->height);
    return place.y + kStatusTop * place.height / kGraphicsHeight;
  }();
  auto same_picture = [&](const RgbImage& a, const RgbImage& b) {
    return test_support::Compare(a, b, 0, picture_rows).count == 0;
  };

  const auto shown =
      CaptureUntil(*window, [&](const RgbImage& s) { return same_picture(s, *frozen); });
  ASSERT_TRUE(shown) << "the window does not show the frozen shot";

  ASSERT_TRUE(test_support::TypeKeys(*window, {"F1"}));
  EXPECT_TRUE(CaptureUntil(*window, [&](const RgbImage& s) { return !same_picture(s, *frozen); }))
      << "F1 did not bring the live picture back";

  // Frozen once three captures half a second apart show one picture: the live bar (a trip
  // there and back in 3 s) is never in one place at three such moments.
  ASSERT_TRUE(test_support::TypeKeys(*window, {"s"}));
  std::vector<RgbImage> run;  // the latest captures that show one picture
  for (const auto deadline = std::chrono::steady_clock::now() + kLimit;
       run.size() < 3 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(500ms);
    auto capture = x_->Capture(*window);
    if (!capture) continue;
    if (!run.empty() && !same_picture(*capture, run.back())) run.clear();
    run.push_back(std::move(*capture));
  }
  EXPECT_EQ(run.size(), 3u) << "s did not freeze the picture";

  ASSERT_TRUE(test_support::TypeKeys(*window, {"Escape"}));
  const auto result = child.Wait(kLimit);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

// Black everywhere outside `place`, and something drawn inside it.
bool ShowsAPictureIn(const RgbImage& shown, const PixelRect& place) {
  bool drawn = false;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint8_t* p = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
      const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0;
      const bool inside =
          x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height;
      if (!inside && !black) return false;
      drawn = drawn || (inside && !black);
    }
  }
  return drawn;
}

// The window is the front end's own while a key script runs: a resize is drawn at the new
// size and a close request ends the run at once, with Escape's exit code.
TEST_F(WindowE2eTest, TakesResizeAndCloseWhileAKeyScriptRuns) {
  test_support::Child child({Program("grabvga"), "--display=window", "--keys=~1000000"},
                            dir_.path());
  ASSERT_TRUE(child.started());
  const auto window = ShowingWindow("grabvga");
  ASSERT_TRUE(window);

  constexpr int kWidth = 400, kHeight = 600;
  ASSERT_EQ(test_support::RunProgram({"xdotool", "windowsize", "--sync", std::to_string(*window),
                                      std::to_string(kWidth), std::to_string(kHeight)},
                                     kLimit),
            0);
  const PixelRect place = frontends::FitFourByThree(kWidth, kHeight);
  EXPECT_TRUE(CaptureUntil(*window, [&](const RgbImage& shown) {
    return shown.width == kWidth && shown.height == kHeight && ShowsAPictureIn(shown, place);
  })) << "the picture is not drawn at the new size";

  ASSERT_TRUE(x_->RequestClose(*window));
  const auto result = child.Wait(kLimit);
  EXPECT_FALSE(result.timed_out) << "the close waited for the key script";
  EXPECT_EQ(result.exit_code, 0) << result.err;
}

struct Ending {
  const char* name;
  const char* program;
  const char* key;  // an xdotool key name; nullptr: a close request from the window manager
  int exit_code;
  friend std::ostream& operator<<(std::ostream& out, const Ending& e) { return out << e.name; }
};

class WindowEndingTest : public WindowE2eTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowEndingTest, EndsTheProgramWithItsExitCode) {
  const Ending& ending = GetParam();
  test_support::Child child({Program(ending.program), "--display=window"}, dir_.path());
  ASSERT_TRUE(child.started());
  const auto window = ShowingWindow(ending.program);
  ASSERT_TRUE(window);
  if (ending.key) {
    ASSERT_TRUE(test_support::TypeKeys(*window, {ending.key}));
  } else {
    ASSERT_TRUE(x_->RequestClose(*window));
  }
  const auto result = child.Wait(kLimit);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, ending.exit_code) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowEndingTest,
                         ::testing::Values(Ending{"GrabvgaEscape", "grabvga", "Escape", 0},
                                           Ending{"GrabvgaCtrlBreak", "grabvga", "ctrl+Pause", 255},
                                           Ending{"GrabvgaClose", "grabvga", nullptr, 0},
                                           Ending{"GrabtextEnter", "grabtext", "Return", 0},
                                           Ending{"GrabtextUp", "grabtext", "Up", 0},
                                           Ending{"GrabtextClose", "grabtext", nullptr, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pc
