// grabmovie import: a movie imported over N captures is byte for byte the one
// the built grabvga --unpaced --lpt1=SOURCE records over N captures, for the
// test pattern, a still image and a video (to its end by default); an
// existing OUT is kept as a numbered backup; bad input is refused in one line
// with nothing written.
#include <gtest/gtest.h>

#include <csignal>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/grabmovie_runs.h"
#include "tests/support/media_files.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace {

namespace fs = std::filesystem;

// Bytes in one recorded frame. A movie is a 6-byte header and then these records back to back, so
// 8 frames make 6 + 8 * 11666 = 93334 bytes.
constexpr std::size_t kRecord = 11666;

// Counts frames from the file's size alone, whatever its header claims; a cut last record is
// rounded away. Sizes below 6 are caught first, as the unsigned subtraction would wrap to a huge
// count.
std::size_t FramesOf(const Bytes& movie) {
  return movie.size() < 6 ? 0 : (movie.size() - 6) / kRecord;
}

// The mean grey level of the picture rows (the first 8 820 bytes) of frame k.
double MeanLevel(const Bytes& movie, std::size_t k) {
  // The caller must know that frame k exists, as nothing here checks it. Frame 48 starts at 6 + 48
  // * 11666 = 559974.
  const auto begin = movie.begin() + static_cast<std::ptrdiff_t>(6 + k * kRecord);
  // Starting from 0.0 sums in double, so the mean keeps its fraction; an int 0 would make the
  // division drop it.
  return std::accumulate(begin, begin + 8820, 0.0) / 8820;
}

TEST(Import, IsByteForByteWhatGrabvgaRecordsOverTheSameCaptures) {
  test_support::TempDir dir;
  const fs::path still = dir.path() / "ramp.png";
  ASSERT_EQ(test_support::WriteStill(still, "png", test_support::HorizontalRamp(64, 48)), "");
  struct Case {
    std::string source;
    unsigned captures;
  };
  for (const Case& c :
       {Case{"pattern", 1}, Case{"pattern", 7}, Case{"image:" + still.string(), 3}}) {
    SCOPED_TRACE(c.source + " over " + std::to_string(c.captures));
    const fs::path out = dir.path() / "out.mov";
    // Each case writes the same out.mov. Without --backup=none the later ones would set numbered
    // copies of the earlier movies aside.
    const ToolRun run = RunTool({"import", "--backup=none",
                                 "--frames=" + std::to_string(c.captures), c.source, out.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    const Bytes imported = ReadBytes(out);
    // The count is compared before the bytes, so that a wrong length shows up as a plain number.
    EXPECT_EQ(FramesOf(imported), c.captures);
    EXPECT_EQ(imported, RecordWithGrabVga(c.source, c.captures));
  }
}

TEST(Import, AVideoRunsToItsEndByDefault) {
  // One second at 25 frames a second, from black to bright.
  test_support::TempDir dir;
  std::vector<test_support::GreyImage> frames;
  for (int k = 0; k < 25; ++k) {
    // Levels run 0, 10, ... 240, which still fits the 8-bit cast.
    frames.push_back(test_support::FlatImage(64, 48, static_cast<std::uint8_t>(k * 10)));
  }
  const fs::path video = dir.path() / "ramp.mkv";
  ASSERT_EQ(test_support::WriteVideo(video, frames, 25), "");
  const fs::path out = dir.path() / "out.mov";
  const ToolRun run = RunTool({"import", "video:" + video.string(), out.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  const Bytes imported = ReadBytes(out);
  // Every field of the second but the first, which comes before 'M' is read.
  ASSERT_EQ(FramesOf(imported), 49u);
  // Fields come twice as fast as video frames, so neighbouring records may show the same picture
  // and equal means must pass. A video that started over would drop from its brightest level back
  // to black.
  EXPECT_GT(MeanLevel(imported, 48), MeanLevel(imported, 47) - 0.01)
      << "the last frame is the video's end, not its start again";
  EXPECT_GT(MeanLevel(imported, 48), MeanLevel(imported, 0) + 5);
  // The recorder is given the count found above, 49, because it has to be told how many captures
  // to make.
  EXPECT_EQ(imported, RecordWithGrabVga("video:" + video.string(), 49));

  // --seconds counts machine time: 50 fields a second.
  ASSERT_EQ(RunTool({"import", "--seconds=0.3", "video:" + video.string(), out.string()}).code, 0);
  // 0.3 s at 50 fields a second is 15 frames. The first field is not taken off here, as it is for
  // a whole video.
  EXPECT_EQ(FramesOf(ReadBytes(out)), 15u);
  // The first import found no OUT and so made no backup; this second one is the first to need a
  // number, hence 1.
  EXPECT_EQ(ReadBytes(out.string() + ".~1~"), imported) << "the old OUT is kept";
}

TEST(Import, AVideoWhoseTimesStartLateRunsForItsOwnLength) {
  // One second at 25 frames a second, its first frame at 100 s.
  test_support::TempDir dir;
  std::vector<test_support::GreyImage> frames;
  std::vector<std::int64_t> pts;
  for (int k = 0; k < 25; ++k) {
    frames.push_back(test_support::FlatImage(64, 48, static_cast<std::uint8_t>(k * 10)));
    // Times count in 25ths of a second: 2500 / 25 = 100 s for the first frame and 2524 / 25 =
    // 100.96 s for the last.
    pts.push_back(2500 + k);
  }
  // Only the first element names its type; the second braces are converted to the same pair of C
  // strings.
  for (const auto& [container, encoder] : {std::pair{"matroska", "ffv1"}, {"mp4", "mpeg4"}}) {
    SCOPED_TRACE(container);
    const fs::path video = dir.path() / (std::string("late.") + container);
    ASSERT_EQ(test_support::WriteVideo(video, frames, 25, container, encoder, pts), "");
    const fs::path out = dir.path() / "out.mov";
    const ToolRun run =
        RunTool({"import", "--backup=none", "video:" + video.string(), out.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // A length measured from time 0 instead of from the first frame would come to about 101 s,
    // some 5050 fields.
    EXPECT_EQ(FramesOf(ReadBytes(out)), 49u) << "a second, as from a video that starts at 0";
  }
}

TEST(Import, RefusesToRecordOverItsOwnSource) {
  test_support::TempDir dir;
  const fs::path still = dir.path() / "ramp.png";
  ASSERT_EQ(test_support::WriteStill(still, "png", test_support::HorizontalRamp(64, 48)), "");
  const Bytes picture = ReadBytes(still);
  // A hard link is a second name for the same file, so comparing the two paths as text would not
  // reveal that OUT is the input.
  fs::create_hard_link(still, dir.path() / "same.mov");
  for (const char* out : {"ramp.png", "same.mov"}) {
    // --force is given to show that it does not lift this refusal.
    const ToolRun run = RunRefused({"import", "--force", "--frames=1", "image:" + still.string(),
                                    (dir.path() / out).string()});
    EXPECT_NE(run.err.find(": is the input itself"), std::string::npos) << run.err;
  }
  EXPECT_EQ(ReadBytes(still), picture);
  // Just the still and its hard link: no backup and no temporary file was added.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(Import, BadInputIsOneLineAndExitCode2WithNothingWritten) {
  test_support::TempDir dir;
  const std::string a_file = (dir.path() / "plain").string();
  // Three bytes that are no picture. The file also serves below as a source of the wrong kind and
  // as a "directory" that OUT cannot lie in.
  WriteBytes(a_file, {1, 2, 3});
  const std::string out = (dir.path() / "out.mov").string();
  // The cases go from sources that are unknown or unreadable, through lengths that are absent,
  // zero, doubled, negative or too long, to an OUT that cannot be written, a bad backup mode and
  // no OUT at all. The pattern has no end of its own, so it needs --frames or --seconds.
  const std::vector<std::vector<std::string>> cases = {
      {"import", "stream:" + a_file, out},
      {"import", "parport:/dev/parport0", out},
      {"import", "absent", out},
      {"import", "video:" + (dir.path() / "missing.mp4").string(), out},
      {"import", "image:" + a_file, "--frames=2", out},
      {"import", "pattern", out},
      {"import", "--frames=0", "pattern", out},
      {"import", "--frames=2", "--seconds=1", "pattern", out},
      {"import", "--seconds=-1", "pattern", out},
      {"import", "--seconds=1310.8", "pattern", out},  // past the 65 535 frames a header counts
      {"import", "--frames=2", "pattern", dir.path().string()},
      {"import", "--frames=2", "pattern", a_file + "/out.mov"},
      {"import", "--frames=2", "--backup=maybe", "pattern", out},
      {"import", "pattern"},
  };
  // Taken after the plain file is written, so one entry is expected to remain after each refusal.
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  for (const auto& args : cases) {
    EXPECT_EQ(RunRefused(args).out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
  }
}

TEST(Import, ALinkToNothingAtOutIsKeptAsTheBackup) {
  test_support::TempDir dir;
  const fs::path out = dir.path() / "out.mov";
  fs::create_symlink("nowhere", out);
  const ToolRun run = RunTool({"import", "--frames=1", "pattern", out.string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, out.string() + ": 1 frame from pattern; the old file kept as " + out.string() +
                         ".~1~\n");
  // symlink_status looks at the name itself. A plain status call would follow a link and could not
  // tell a new file from a link to one.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
  EXPECT_EQ(FramesOf(ReadBytes(out)), 1u);
  const fs::path kept = out.string() + ".~1~";
  // This must hold before the next line, since read_symlink throws on anything but a link.
  ASSERT_TRUE(fs::is_symlink(kept));
  EXPECT_EQ(fs::read_symlink(kept), "nowhere");
}

TEST(Import, SecondsUpToTheMostAHeaderCountsAreTaken) {
  // A run of 1310.7 s would take 65 535 frames, 764 MB: OUT is a directory, which import
  // refuses only once it has taken the options, so the message says how far it got.
  test_support::TempDir dir;
  const std::string out = dir.path().string();
  const std::string seconds_refused =
      "grabmovie: import: --seconds must be a number of seconds above 0, such as 2.5, up to "
      "1310.7 (the 65535 frames a movie can count)\n";
  // At 50 fields a second 1310.7 s is exactly 65535 frames, the last length accepted, and 1310.8 s
  // is 65540. Both rows use the same OUT, so the message alone shows which check came first.
  const std::pair<std::string, std::string> cases[] = {
      {"1310.7", "grabmovie: " + out + ": is a directory\n"},
      {"1310.8", seconds_refused},
  };
  for (const auto& [seconds, message] : cases) {
    EXPECT_EQ(RunRefused({"import", "--seconds=" + seconds, "pattern", out}).err, message);
  }
}

TEST(Import, ABreakSignalEndsItInOneLineWhileRecordingAndWhileTheSourceStillOpens) {
  // A server that takes the connection and never answers holds the video's opening.
  LoopbackListener stalled;
  const std::string stream = "video:tcp://127.0.0.1:" + std::to_string(stalled.port());
  test_support::TempDir dir;
  const std::string out = (dir.path() / "out.mov").string();
  struct Case {
    const char* what;
    std::string source;
    int signal;
  };
  for (const Case& c : {Case{"recording", "pattern", SIGQUIT}, Case{"recording", "pattern", SIGINT},
                        Case{"opening", stream, SIGTERM}, Case{"opening", stream, SIGQUIT}}) {
    SCOPED_TRACE(std::string(c.what) + ", signal " + std::to_string(c.signal));
    test_support::ProcessOptions options;
    options.send_signal = c.signal;
    options.signal_after_handler = true;
    options.signal_after = std::chrono::milliseconds(200);
    // Bounds a run that ignores the signal; timed_out below then reports it instead of the test
    // hanging.
    options.deadline = std::chrono::seconds(20);
    // The longest movie allowed is asked for, so that the recording is still under way when the
    // signal arrives.
    const auto run = test_support::RunProcess(
        {test_support::BuiltProgram("grabmovie"), "import", "--frames=65535", c.source, out},
        options);
    EXPECT_FALSE(run.timed_out);
    // SIGQUIT would by default end the program with a core dump. Signal 0 together with exit code
    // 2 shows that the program caught the signal and left by itself.
    EXPECT_EQ(run.signal, 0) << "no core, no death by the signal";
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "grabmovie: import: interrupted; " + out + " not written\n");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "no temporary files";
  }
}

TEST(Import, ARecordingTheDiskCannotHoldIsAnErrorWithNothingWritten) {
  test_support::TempDir dir;
  std::string error;
  // 65536 bytes end inside the sixth record, which spans 58336 to 70002, so the disk fills in the
  // middle of the recording.
  const auto disk = test_support::ScopedTmpfs::Mount(dir.path(), 64 * 1024, false, error);
  if (!disk) GTEST_SKIP() << error;
  // 8 frames take 93 334 bytes; the recorder goes on counting past the full disk.
  const std::string out = (dir.path() / "out.mov").string();
  const ToolRun run = RunRefused({"import", "--frames=8", "pattern", out});
  EXPECT_TRUE(run.err.starts_with("grabmovie: import: cannot write " + out + ": ")) << run.err;
  // Only the two ends of the message are compared; the number of bytes that did get written stands
  // between them and is left open.
  EXPECT_TRUE(
      run.err.ends_with(" of the 93334 its 8 frames take (is the disk full?); not written\n"))
      << run.err;
  EXPECT_EQ(run.out, "");
  // `disk` is still in scope here, so this looks into the full file system and not at the
  // directory beneath the mount.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace grabmovie_test
