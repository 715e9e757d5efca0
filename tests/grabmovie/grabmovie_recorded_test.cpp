// grabmovie on movies that grabvga really recorded: a whole one and one cut
// off by SIGTERM are checked and repaired, and the repaired cut plays every
// frame, each exactly the file's record as the player draws it.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "movie/movie_format.h"
#include "tests/support/grabmovie_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_process.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kRecord = movie::kRecordedFrameBytes;
constexpr std::size_t kRow = movie::kRecordedRowBytes;
constexpr std::size_t kRows = 84;  // ShowFrame's rows for the recorder's header

// True when `screen` shows record `k` of `movie` as the player draws it: 84 rows of 140 at
// the top left, the last row's end from the fresh frame buffer past the record.
::testing::AssertionResult ShowsRecord(const Screen& screen, const Bytes& movie, std::size_t k) {
  const auto fresh = movie::FreshFrameBuffer();
  for (std::size_t i = 0; i < kRows * kRow; ++i) {
    const std::uint8_t expected = i < kRecord ? movie[6 + k * kRecord + i] : fresh[i];
    const std::uint8_t shown = screen[i / kRow * pc::kGraphicsWidth + i % kRow];
    if (shown != expected) {
      return ::testing::AssertionFailure() << "frame " << k << " byte " << i << ": shown "
                                           << int(shown) << ", expected " << int(expected);
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(RecordedMovies, AWholeRecordingNeedsNothingAndASigtermCutPlaysWholeAfterRepair) {
  test_support::TempDir dir;
  const fs::path whole = dir.path() / "whole.mov";
  WriteBytes(whole, RecordWithGrabVga("pattern", 4));
  EXPECT_EQ(RunTool({"check", whole.string()}).code, 0);
  const ToolRun nothing = RunTool({"repair", whole.string()});
  EXPECT_NE(nothing.out.find("nothing to repair"), std::string::npos) << nothing.out;

  // A paced recording, ended by SIGTERM once a few frames are in.
  test_support::SignalPlan plan;
  plan.signal = SIGTERM;
  plan.ready = [&] { return fs::exists(dir.path() / "QUIB0.MOV"); };
  plan.after = 300ms;
  const auto result = test_support::RunAndSignal(
      {test_support::BuiltProgram("grabvga"), "--display=none", "--keys=M ~100000000"}, dir.path(),
      plan);
  ASSERT_EQ(result.exit_code, 255) << result.err;
  const fs::path cut = dir.path() / "QUIB0.MOV";
  const Bytes recorded = ReadBytes(cut);
  const std::size_t frames = (recorded.size() - 6) / kRecord;
  ASSERT_GT(frames, 1u) << "SIGTERM came after the recording had begun";
  ASSERT_EQ(recorded.size(), 6 + frames * kRecord);

  EXPECT_EQ(RunTool({"check", cut.string()}).code, 1);
  const ToolRun repair = RunTool({"repair", cut.string()});
  ASSERT_EQ(repair.code, 0) << repair.err;
  const Bytes repaired = ReadBytes(cut);
  EXPECT_EQ(ReadBytes(cut.string() + ".~1~"), recorded);
  EXPECT_EQ(RunTool({"check", cut.string()}).code, 0);
  ASSERT_EQ(repaired.size(), recorded.size());
  EXPECT_EQ(repaired[0] | repaired[1] << 8, static_cast<int>(frames - 1));
  EXPECT_TRUE(std::equal(repaired.begin() + 2, repaired.end(), recorded.begin() + 2));

  const std::vector<Screen> screens = PlayedScreens(repaired).screens;
  ASSERT_EQ(screens.size(), frames);
  for (std::size_t k = 0; k < frames; ++k) EXPECT_TRUE(ShowsRecord(screens[k], repaired, k));
}

}  // namespace
}  // namespace grabmovie_test
