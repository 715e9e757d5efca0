// An interrupted recording, with the built grabvga: SIGTERM, SIGHUP or SIGINT
// at seeded random moments of a paced recording (counted from its start), and Ctrl+Break from the
// key script after a seeded random number of frames, end the program with exit code 255, and
// QUIB0.MOV holds every frame written so far, whole (6 + n x 11 666 bytes), with its header count
// left as StartMovie wrote it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/reliability_movies.h"
#include "tests/support/reliability_process.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::BuiltProgram;
using test_support::ProcessOptions;
using test_support::RunProcess;

constexpr unsigned kSeed = 20240611;  // fixed, so that a failure can be run again

class InterruptedRecording : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = BuiltProgram("grabvga");
    if (!fs::exists(program_)) GTEST_SKIP() << program_ << " is not built";
  }

  // The number that follows `label` in `text`; -1 when there is none.
  static long NumberAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return -1;
    const std::size_t start = at + label.size();
    const std::size_t end = text.find_first_not_of("0123456789", start);
    if (end == start) return -1;
    return std::stol(text.substr(start, end - start));
  }

  std::string program_;
};

TEST_F(InterruptedRecording, SignalAtARandomMomentKeepsEveryFrameWhole) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delay_ms(0, 1200);
  std::size_t all_frames = 0;
  for (const int signal : {SIGTERM, SIGTERM, SIGTERM, SIGTERM, SIGHUP, SIGINT}) {
    const int delay = delay_ms(random);
    SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay) + " ms");
    test_support::TempDir dir;
    // Counted from the moment 'M' has created the movie: the program is up and taking
    // signals as Ctrl+Break by then, however slow the machine.
    test_support::SignalPlan plan;
    plan.signal = signal;
    plan.ready = [&] { return fs::exists(dir.path() / "QUIB0.MOV"); };
    plan.after = std::chrono::milliseconds(delay);
    // Paced: about 50 frames a second, recorded until the signal comes.
    const auto result = test_support::RunAndSignal(
        {program_, "--display=none", "--stats", "--keys=M ~100000000"}, dir.path(), plan);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 255) << result.err;
    const auto movie = test_support::ReadBytes(dir.path() / "QUIB0.MOV");
    ASSERT_TRUE(movie) << "the movie was started";
    std::size_t frames = 0;
    EXPECT_TRUE(test_support::IsWholeMovie(*movie, &frames));
    EXPECT_EQ(test_support::HeaderWord(*movie, 0), 0) << "LastFrame as StartMovie wrote it";
    // Every capture after the one before 'M' was recorded.
    const long captures = NumberAfter(result.err, "captures ");
    ASSERT_GE(captures, 0) << result.err;
    EXPECT_LE(static_cast<long>(frames), captures);
    EXPECT_GE(static_cast<long>(frames) + 1, captures);
    all_frames += frames;
  }
  EXPECT_GT(all_frames, 0u) << "the signals came during recordings, not before them";
}

// A storm: SIGTERM, SIGHUP and SIGINT, each from a thread of its own every 100 us, for half a
// second or until the child is gone. Spread out enough that the program keeps running and
// takes the break, and long enough to go on through its way out.
void SignalStorm(int pid) {
  std::vector<std::jthread> senders;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    senders.emplace_back([pid, signal] {
      const auto end = std::chrono::steady_clock::now() + 500ms;
      while (std::chrono::steady_clock::now() < end && ::kill(pid, signal) == 0) {
        std::this_thread::sleep_for(100us);
      }
    });
  }
}

TEST_F(InterruptedRecording, ASignalStormEndsWithCtrlBreaksCodeAndEveryFrameWhole) {
  for (int run = 0; run < 6; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    test_support::TempDir dir;
    test_support::SignalPlan plan;
    plan.ready = [&] { return fs::exists(dir.path() / "QUIB0.MOV"); };
    plan.send = SignalStorm;
    const auto result = test_support::RunAndSignal(
        {program_, "--display=none", "--keys=M ~100000000"}, dir.path(), plan);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0) << strsignal(result.signal);
    EXPECT_EQ(result.exit_code, 255) << result.err;
    const auto movie = test_support::ReadBytes(dir.path() / "QUIB0.MOV");
    ASSERT_TRUE(movie);
    EXPECT_TRUE(test_support::IsWholeMovie(*movie, nullptr));
  }
}

TEST_F(InterruptedRecording, CtrlBreakAfterRandomFramesKeepsEveryFrameWhole) {
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> key_tests(1, 60);
  for (int run = 0; run < 4; ++run) {
    const int wait = key_tests(random);
    SCOPED_TRACE("Ctrl+Break after " + std::to_string(wait) + " key tests");
    test_support::TempDir dir;
    ProcessOptions options;
    options.work_dir = dir.path().string();
    const fs::path rows = dir.path() / "rows.txt";
    const auto result =
        RunProcess({program_, "--display=none", "--unpaced",
                    "--keys=M ~" + std::to_string(wait) + " text:" + rows.string() + " Ctrl+Break"},
                   options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 255) << result.err;
    const auto movie = test_support::ReadBytes(dir.path() / "QUIB0.MOV");
    ASSERT_TRUE(movie);
    std::size_t frames = 0;
    EXPECT_TRUE(test_support::IsWholeMovie(*movie, &frames));
    EXPECT_EQ(test_support::HeaderWord(*movie, 0), 0);
    // Row 24 counted the frames at the key test that took the break: all are in the file.
    const std::string text = test_support::ReadText(rows);
    EXPECT_EQ(NumberAfter(text, "Movie:QUIB0.MOV Frame:"), static_cast<long>(frames)) << text;
    EXPECT_GT(frames, 0u);
  }
}

}  // namespace
