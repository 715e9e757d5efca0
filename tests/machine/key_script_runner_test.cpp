// The key script runner against a host of the test's own: what it asks of the machine
// (ScriptHost), and in what order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/key_script_runner.h"
#include "machine/keyboard.h"
#include "render/png_file.h"
#include "tests/support/program_run.h"

namespace machine {

using pc::RgbImage;

namespace {

// A machine that records what the runner asks of it; its keys go to a real keyboard.
class RecordingHost final : public ScriptHost {
 public:
  pc::Ticks Now() const override { return now; }
  bool KeyPending() const override { return !keyboard.Empty(); }
  pc::KeySink& Keys() override { return keyboard; }
  void ShowNow() override { calls.push_back("show"); }
  std::optional<RgbImage> CaptureShown() override {
    calls.push_back("capture");
    return shown;
  }
  pc::ScreenSnapshot Snapshot() const override { return pc::ScreenSnapshot{}; }
  void SaveFailed(const std::string& line) override { calls.push_back("failed " + line); }

  pc::Ticks now = 0;
  Keyboard keyboard;
  std::optional<RgbImage> shown;
  std::vector<std::string> calls;
};

KeyScript Script(std::string_view text) {
  auto parsed = ParseKeyScript(text);
  EXPECT_TRUE(std::holds_alternative<KeyScript>(parsed));
  return std::get<KeyScript>(parsed);
}

TEST(KeyScriptRunner, ShotShowsTheScreenFirstThenSavesTheFrontEndsPicture) {
  test_support::TempDir dir;
  RecordingHost host;
  host.shown = RgbImage{2, 1, {10, 20, 30, 40, 50, 60}};
  KeyScriptRunner runner(Script("shot:" + (dir.path() / "s.png").string()), host);
  runner.Run();
  EXPECT_TRUE(runner.Done());
  // Shown before captured: otherwise the shot is of the screen as it was at the last present.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"show", "capture"}));
  const auto png = render::ReadPng(dir.path() / "s.png");
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(png->width, 2);
  EXPECT_EQ(png->height, 1);
  EXPECT_EQ(png->rgb, host.shown->rgb);
}

TEST(KeyScriptRunner, EachKeyWaitsUntilTheLastIsRead) {
  RecordingHost host;
  KeyScriptRunner runner(Script("a b"), host);
  runner.Run();
  runner.Run();  // 'a' not read yet: 'b' waits
  ASSERT_FALSE(host.keyboard.Empty());
  EXPECT_EQ(host.keyboard.Take(), 'a');
  EXPECT_TRUE(host.keyboard.Empty());
  EXPECT_FALSE(runner.Done());
  runner.Run();
  EXPECT_TRUE(runner.Done());
  EXPECT_EQ(host.keyboard.Take(), 'b');
  EXPECT_TRUE(host.keyboard.Empty());
}

}  // namespace
}  // namespace machine
