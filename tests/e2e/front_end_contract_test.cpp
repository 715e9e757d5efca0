// The smoke contract every front end keeps, run on grabvga as built: the program runs
// behind it exactly as headless (an unpaced run's screen is the same to the byte), a key
// typed through the front end reaches the program (Escape ends it with 0), and Ctrl+Break
// ends it with 255. A new front end joins by a row in kFrontEnds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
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
constexpr const char* kDumpScript = "~40 dump:screen.bin";

enum class Kind { kHeadless, kTerminal, kWindow };

struct FrontEndCase {
  const char* name;
  Kind kind;
  friend std::ostream& operator<<(std::ostream& out, const FrontEndCase& c) {
    return out << c.name;
  }
};

const FrontEndCase kFrontEnds[] = {
    {"Headless", Kind::kHeadless},
    {"Terminal", Kind::kTerminal},
    {"Window", Kind::kWindow},
};

std::string Program() {
  return test_support::BuiltProgram("grabvga");
}

std::optional<std::vector<char>> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Waits until `path` holds `size` bytes, for at most the limit.
bool WaitForSize(const fs::path& path, std::uintmax_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  std::error_code error;
  while (fs::file_size(path, error) != size || error) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One run of grabvga behind one front end: started with a key script, then fed keys
// through the front end itself, then waited for.
class FrontEndRun {
 public:
  virtual ~FrontEndRun() = default;
  // Types Escape as a user of this front end would; false when it could not.
  virtual bool TypeEscape() = 0;
  // The exit code, once the program has ended; nullopt when it did not within the limit.
  virtual std::optional<int> Wait() = 0;
};

class ChildRun : public FrontEndRun {
 public:
  ChildRun(const std::string& display, const std::string& keys, const fs::path& dir)
      : child_({Program(), "--display=" + display, "--unpaced", "--keys=" + keys}, dir,
               display == "none" ? std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"}
                                 : std::vector<std::string>{"WAYLAND_DISPLAY"}) {}
  bool TypeEscape() override { return false; }  // headless: keys come from the script only
  std::optional<int> Wait() override {
    const auto result = child_.Wait(kLimit);
    if (result.timed_out || result.signal != 0) return std::nullopt;
    return result.exit_code;
  }

 protected:
  test_support::Child child_;
};

class WindowRun final : public ChildRun {
 public:
  WindowRun(const std::string& keys, const fs::path& dir, test_support::XClient& x)
      : ChildRun("window", keys, dir), x_(x) {}
  // Into the window once it shows a picture: while SDL makes its renderer it may hide the
  // first window and show another, and keys sent before then can be lost.
  bool TypeEscape() override {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    do {
      if (const auto window = test_support::FindWindow("grabvga", kLimit)) {
        const auto shown = x_.Capture(*window);
        if (shown && std::any_of(shown->rgb.begin(), shown->rgb.end(), [](auto v) { return v; }))
          return test_support::TypeKeys(*window, {"Escape"});
      }
      std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

 private:
  test_support::XClient& x_;
};

class TerminalRun final : public FrontEndRun {
 public:
  TerminalRun(const std::string& keys, const fs::path& dir)
      : dir_(dir),
        tmux_("front-end-contract", 80, 24,
              "cd " + test_support::ShellQuote(dir.string()) +
                  " && env -u DISPLAY -u WAYLAND_DISPLAY " + test_support::ShellQuote(Program()) +
                  " --display=terminal --unpaced " + test_support::ShellQuote("--keys=" + keys) +
                  "; echo $? > status; exec sleep 300") {}
  bool ok() const { return tmux_.ok(); }
  bool TypeEscape() override {
    return tmux_.WaitForText("X:140 Y:125", kLimit).has_value() && tmux_.SendKeys({"Escape"});
  }
  std::optional<int> Wait() override {
    const auto status = test_support::WaitForFile(dir_ / "status", kLimit);
    if (!status) return std::nullopt;
    return std::stoi(*status);
  }

 private:
  fs::path dir_;
  test_support::TmuxSession tmux_;
};

class FrontEndContract : public ::testing::TestWithParam<FrontEndCase> {
 protected:
  void SetUp() override {
    if (!fs::exists(Program())) GTEST_SKIP() << Program() << " is not built";
    if (GetParam().kind == Kind::kTerminal && !test_support::TmuxSession::Available())
      GTEST_SKIP() << "tmux is not installed";
    if (GetParam().kind == Kind::kWindow) {
      if (!test_support::XdotoolAvailable()) GTEST_SKIP() << "xdotool is not installed";
      std::string error;
      display_ = test_support::XvfbDisplay::Start(error);
      if (!display_) GTEST_SKIP() << "no Xvfb: " << error;
      x_ = test_support::XClient::Open(error);
      ASSERT_TRUE(x_) << error;
    }
  }

  std::unique_ptr<FrontEndRun> Start(const std::string& keys, const fs::path& dir) {
    switch (GetParam().kind) {
      case Kind::kHeadless:
        return std::make_unique<ChildRun>("none", keys, dir);
      case Kind::kTerminal: {
        auto run = std::make_unique<TerminalRun>(keys, dir);
        EXPECT_TRUE(run->ok()) << "tmux did not start";
        return run;
      }
      case Kind::kWindow:
        return std::make_unique<WindowRun>(keys, dir, *x_);
    }
    return nullptr;
  }

  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::unique_ptr<test_support::XClient> x_;
  test_support::TempDir dir_;
};

TEST_P(FrontEndContract, RunsTheProgramAsHeadlessAndTakesItsKeys) {
  const fs::path reference_dir = dir_.path() / "reference", run_dir = dir_.path() / "run";
  fs::create_directories(reference_dir);
  fs::create_directories(run_dir);
  {
    ChildRun reference("none", std::string(kDumpScript) + " Esc", reference_dir);
    ASSERT_EQ(reference.Wait(), 0);
  }

  // Headless, the Escape can only come from the script.
  const bool headless = GetParam().kind == Kind::kHeadless;
  auto run = Start(headless ? std::string(kDumpScript) + " Esc" : kDumpScript, run_dir);
  ASSERT_TRUE(WaitForSize(run_dir / "screen.bin", 64000)) << "the program did not run";
  if (!headless) {
    EXPECT_TRUE(run->TypeEscape());
  }
  EXPECT_EQ(run->Wait(), 0) << "Escape did not end the program";
  EXPECT_EQ(ReadAll(run_dir / "screen.bin"), ReadAll(reference_dir / "screen.bin"))
      << "the screen differs from a headless run's";
}

TEST_P(FrontEndContract, CtrlBreakEndsTheProgramWith255) {
  auto run = Start("~40 Ctrl+Break", dir_.path());
  EXPECT_EQ(run->Wait(), 255);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, FrontEndContract, ::testing::ValuesIn(kFrontEnds),
                         [](const ::testing::TestParamInfo<FrontEndCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pc
