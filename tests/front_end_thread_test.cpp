// The front end's own thread: a screen that waits for input for as long as it is let wait
// still draws every snapshot handed over, answers captures and ends, because the machine
// wakes it; a close request from the window gets through however many keys wait.
#include "frontends/front_end_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace pc {
namespace {

// Shared with the test, which outlives the screen.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  int shown = 0;               // snapshots drawn
  std::uint8_t last_mode = 0;  // the mode of the last one
  int wakes = 0;
  bool typed = false;  // the typing screen has typed all it types
};

// Waits in HandleInput until woken, with no limit that would let it look on its own.
class SleepyScreen final : public ThreadedScreen {
 public:
  explicit SleepyScreen(Seen& seen) : seen_(seen) {}
  void Show(std::unique_ptr<ScreenSnapshot>& screen) override {
    const std::lock_guard lock(seen_.mutex);
    ++seen_.shown;
    seen_.last_mode = screen->mode;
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

TEST(FrontEndThreadTest, WakesTheThreadForSnapshotsCapturesAndTheEnd) {
  Seen seen;
  std::string error;
  auto front_end =
      RunOnOwnThread([&](std::string&) { return std::make_unique<SleepyScreen>(seen); }, error);
  ASSERT_NE(front_end, nullptr) << error;
  for (std::uint8_t mode = 1; mode <= 5; ++mode) {
    ScreenSnapshot screen;
    screen.mode = mode;
    front_end->Present(screen);
    // Each is drawn though the thread never looks on its own.
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, [&] { return seen.last_mode == mode; });
  }
  // A capture asked for is answered (CaptureShown gives up only after its own long limit).
  const std::optional<RgbImage> shown = front_end->CaptureShown();
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->rgb, (std::vector<std::uint8_t>{1, 2, 3}));
  front_end.reset();  // returns: the end wakes the thread too
  const std::lock_guard lock(seen.mutex);
  EXPECT_EQ(seen.shown, 5);
  EXPECT_GE(seen.wakes, 7);
}

// Types far more keys than the machine would take, then the window's close request, all
// at once on its first look at input; then waits until woken.
class TypingScreen final : public ThreadedScreen {
 public:
  explicit TypingScreen(Seen& seen) : seen_(seen) {}
  void Show(std::unique_ptr<ScreenSnapshot>&) override {}
  void HandleInput(KeySink& keys, std::chrono::milliseconds) override {
    std::unique_lock lock(seen_.mutex);
    if (!seen_.typed) {
      for (int i = 0; i < 200; ++i) keys.Type(Key::Char('a'));
      keys.RequestClose();
      seen_.typed = true;
      seen_.changed.notify_all();
    }
    seen_.changed.wait(lock, [&] { return woken_; });
    woken_ = false;
  }
  void Wake() override {
    const std::lock_guard lock(seen_.mutex);
    woken_ = true;
    seen_.changed.notify_all();
  }
  std::chrono::milliseconds LongestWait() const override { return std::chrono::hours(24); }

 private:
  Seen& seen_;
  bool woken_ = false;  // guarded by seen_.mutex
};

class CountingSink final : public KeySink {
 public:
  void Type(Key) override { ++keys; }
  void RequestClose() override { ++closes; }
  int keys = 0, closes = 0;
};

TEST(FrontEndThreadTest, ACloseRequestGetsThroughAFullInbox) {
  Seen seen;
  std::string error;
  auto front_end =
      RunOnOwnThread([&](std::string&) { return std::make_unique<TypingScreen>(seen); }, error);
  ASSERT_NE(front_end, nullptr) << error;
  {
    std::unique_lock lock(seen.mutex);
    seen.changed.wait(lock, [&] { return seen.typed; });
  }
  CountingSink sink;
  front_end->PollInput(sink);
  EXPECT_EQ(sink.closes, 1) << "the window's close was lost behind the keys";
  EXPECT_GT(sink.keys, 0);
}

}  // namespace
}  // namespace pc
