// The front end's own thread: it opens the screen there while the machine goes on, and a
// screen that waits for input for as long as it is let wait still draws every snapshot
// handed over, answers captures and ends, because the machine wakes it. A paste longer
// than its inbox still ends the programs.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontends/front_end_screen.h"
#include "grabtext/grabtext_program.h"
#include "grabvga/grabvga_program.h"
#include "machine/emulated_pc.h"
#include "tests/support/program_run.h"

namespace frontends {

using pc::Key;
using pc::KeySink;
using pc::RgbImage;
using pc::ScreenSnapshot;

namespace {

// Shared with the test, which outlives the screen.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint8_t> modes;  // of the snapshots drawn
  int wakes = 0;
  bool may_open = true;  // open waits until it is
};

// Waits in HandleInput until woken, with no limit that would let it look on its own.
class SleepyScreen final : public FrontEndScreen {
 public:
  explicit SleepyScreen(Seen& seen) : seen_(seen) {}
  void Show(std::unique_ptr<ScreenSnapshot>& screen) override {
    const std::lock_guard lock(seen_.mutex);
    seen_.modes.push_back(screen->mode);
    seen_.changed.notify_all();
  }
  void HandleInput(KeySink&, std::chrono::milliseconds) override {
    std::unique_lock lock(seen_.mutex);
    seen_.changed.wait(lock, [&] { return woken_; });
    woken_ = false;
  }
  void Wake() override {
    const std::lock_guard lock(seen_.mutex);
    woken_ = true;
    ++seen_.wakes;
    seen_.changed.notify_all();
  }
  std::chrono::milliseconds LongestWait() const override { return std::chrono::hours(24); }
  std::optional<RgbImage> CaptureShown() override { return RgbImage{1, 1, {1, 2, 3}}; }

 private:
  Seen& seen_;
  bool woken_ = false;  // guarded by seen_.mutex
};

OpenScreen OpenSleepy(Seen& seen) {
  return [&seen](std::string&) -> std::unique_ptr<FrontEndScreen> {
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, [&] { return seen.may_open; });
    return std::make_unique<SleepyScreen>(seen);
  };
}

void Present(pc::FrontEnd& front_end, std::uint8_t mode) {
  ScreenSnapshot screen;
  screen.mode = mode;
  front_end.Present(screen);
}

TEST(FrontEndThreadTest, WakesTheThreadForSnapshotsCapturesAndTheEnd) {
  Seen seen;
  std::string error;
  auto front_end = OpenFrontEndNow(OpenSleepy(seen), error);
  ASSERT_NE(front_end, nullptr) << error;
  for (std::uint8_t mode = 1; mode <= 5; ++mode) {
    Present(*front_end, mode);
    // Each is drawn though the thread never looks on its own.
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, [&] { return !seen.modes.empty() && seen.modes.back() == mode; });
  }
  // A capture asked for is answered (CaptureShown gives up only after its own long limit).
  const std::optional<RgbImage> shown = front_end->CaptureShown();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->rgb, (std::vector<std::uint8_t>{1, 2, 3}));
  front_end.reset();  // returns: the end wakes the thread too
  const std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.modes.size(), 5u);
  EXPECT_GE(seen.wakes, 7);
}

// The machine goes on while the screen opens; what it presents meanwhile waits, and the
// latest of it is the screen's first picture.
TEST(FrontEndThreadTest, OpensOnItsThreadWhileTheMachineGoesOn) {
  Seen seen;
  seen.may_open = false;
  bool failed = false;
  auto front_end = StartFrontEnd(OpenSleepy(seen), [&](const std::string&) { failed = true; });
  Present(*front_end, 1);
  Present(*front_end, 2);
  {
    const std::lock_guard lock(seen.mutex);
    seen.may_open = true;
    seen.changed.notify_all();
  }
  front_end->WaitReady();
  EXPECT_FALSE(failed);
  {
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, [&] { return !seen.modes.empty(); });
    EXPECT_EQ(seen.modes, std::vector<std::uint8_t>{2});
  }
  EXPECT_TRUE(front_end->CaptureShown().has_value());
}

// Types into a list, as the machine's keyboard would be typed into.
struct TypedKeys final : KeySink {
  std::vector<Key> keys;
  int closes = 0;
  void Type(Key key) override { keys.push_back(key); }
  void RequestClose() override { ++closes; }
};

// A screen that could not open is told at WaitReady, on the machine's thread, and until
// then the machine's calls find nothing and do not wait for it.
TEST(FrontEndThreadTest, AScreenThatCannotOpenIsToldAtWaitReady) {
  struct Case {
    const char* what;
    OpenScreen open;
    const char* error;
  };
  const Case cases[] = {
      {"no screen",
       [](std::string& error) -> std::unique_ptr<FrontEndScreen> {
         error = "no display";
         return nullptr;
       },
       "no display"},
      {"a throw",
       [](std::string&) -> std::unique_ptr<FrontEndScreen> { throw std::runtime_error("x"); },
       "the front end failed as it opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Going on without it: told once.
    std::vector<std::string> told;
    auto going_on = StartFrontEnd(c.open, [&](const std::string& error) { told.push_back(error); });
    going_on->WaitReady();
    going_on->WaitReady();
    EXPECT_EQ(told, std::vector<std::string>{c.error});
    Present(*going_on, 3);
    TypedKeys typed;
    going_on->PollInput(typed);
    going_on->WaitInput(typed, std::chrono::hours(24));  // ended: no wait
    EXPECT_TRUE(typed.keys.empty());
    EXPECT_FALSE(going_on->CaptureShown().has_value());

    // Ending the run: every WaitReady throws, so that the run's end still says why.
    auto ending =
        StartFrontEnd(c.open, [](const std::string& error) { throw std::runtime_error(error); });
    EXPECT_THROW(ending->WaitReady(), std::runtime_error);
    EXPECT_THROW(ending->WaitReady(), std::runtime_error);
  }
}

// How a paste ends: a key, or the window's close button.
struct PasteEnd {
  const char* name;
  Key key;
  bool close = false;
};
const PasteEnd kPasteEnds[] = {
    {"Escape", Key::Char(27)},
    {"Ctrl+Break", Key::CtrlBreak()},
    {"close", Key::Char(27), true},
};

// Shared with the test: whether the paste has gone into the front end.
struct Pasted {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

// Types a paste of `count` keys, '!' but the last, all at once on its first HandleInput.
class PasteScreen final : public FrontEndScreen {
 public:
  PasteScreen(Pasted& pasted, int count, PasteEnd end)
      : pasted_(pasted), count_(count), end_(end) {}
  void Show(std::unique_ptr<ScreenSnapshot>&) override {}
  void HandleInput(KeySink& keys, std::chrono::milliseconds) override {
    std::unique_lock lock(pasted_.mutex);
    if (!pasted_.done) {
      for (int i = 1; i < count_; ++i) keys.Type(Key::Char('!'));
      if (end_.close) {
        keys.RequestClose();
      } else {
        keys.Type(end_.key);
      }
      pasted_.done = true;
      pasted_.changed.notify_all();
    }
    pasted_.changed.wait(lock, [&] { return woken_; });
    woken_ = false;
  }
  void Wake() override {
    const std::lock_guard lock(pasted_.mutex);
    woken_ = true;
    pasted_.changed.notify_all();
  }
  std::chrono::milliseconds LongestWait() const override { return std::chrono::hours(24); }

 private:
  Pasted& pasted_;
  int count_;
  PasteEnd end_;
  bool woken_ = false;
};

// The front end with the paste in its inbox, before the machine has taken any of it.
std::unique_ptr<pc::FrontEnd> Pasting(Pasted& pasted, int count, PasteEnd end) {
  std::string error;
  auto front_end = OpenFrontEndNow(
      [&pasted, count, end](std::string&) {
        return std::make_unique<PasteScreen>(pasted, count, end);
      },
      error);
  std::unique_lock lock(pasted.mutex);
  pasted.changed.wait(lock, [&] { return pasted.done; });
  return front_end;
}

// The inbox keeps 64 keys the machine has not taken; the key that ends a longer paste is
// kept past them, as the PC's keyboard buffer keeps it.
TEST(FrontEndThreadTest, APasteLongerThanTheInboxKeepsItsEnd) {
  for (const PasteEnd& end : kPasteEnds) {
    for (int count = 16; count <= 200; ++count) {
      SCOPED_TRACE(std::string(end.name) + " after " + std::to_string(count - 1) + " keys");
      Pasted pasted;
      auto front_end = Pasting(pasted, count, end);
      TypedKeys typed;
      front_end->PollInput(typed);
      if (end.close) {
        EXPECT_EQ(typed.closes, 1);
        EXPECT_EQ(typed.keys.size(), std::min<std::size_t>(count - 1, 64));
      } else {
        EXPECT_EQ(typed.closes, 0);
        ASSERT_EQ(typed.keys.size(), std::min<std::size_t>(count, 64));
        EXPECT_EQ(typed.keys.back(), end.key);
      }
    }
  }
}

// Through the whole way in, the front end's inbox and the PC's keyboard: a long paste
// that ends in Escape ends either program.
TEST(FrontEndThreadTest, APasteThatEndsInEscapeEndsThePrograms) {
  struct Program {
    const char* name;
    void (*run)(pc::Services&);
  };
  const Program programs[] = {{"grabvga", GrabVgaProgram}, {"grabtext", GrabTextProgram}};
  for (const Program& program : programs) {
    for (const int count : {16, 64, 65, 200}) {
      SCOPED_TRACE(std::string(program.name) + ", a paste of " + std::to_string(count));
      test_support::TempDir dir;
      test_support::ProgramRun run;
      run.ports[0] = test_support::Device("pattern");
      machine::MachineConfig config = test_support::RunConfig(std::move(run), dir.path(), nullptr);
      Pasted pasted;
      config.front_end = Pasting(pasted, count, kPasteEnds[0]);
      machine::EmulatedPc machine(std::move(config));
      EXPECT_EQ(machine.Run(program.run), 0);
    }
  }
}

}  // namespace
}  // namespace frontends
