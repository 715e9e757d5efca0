// grabmovie export: each lossless format decoded again shows, frame for frame,
// the player's screen from a grabvga run that plays the same movie (through
// grabvga's colour registers and the shot's 6-bit to 8-bit conversion); H.264
// and VP9 decode to the right frame count, size and rate; the options; and
// bad input refused in one line with nothing written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "render/screen_render.h"
#include "tests/support/decoded_frames.h"
#include "tests/support/grabmovie_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace {

namespace fs = std::filesystem;

struct TestMovie {
  const char* name;
  Bytes bytes;
  int width, height;  // the part of the screen its rows cover
};

std::vector<TestMovie> Movies() {
  // The recorder's header, its last frame cut short: the player shows that frame over the
  // one before it.
  Bytes recorded = FrameRecords(2, 11666);
  recorded.insert(recorded.end(), 5000, 12);
  // Short rows over a short record, every byte value: the second row ends in the frame
  // buffer's bytes past the record (the intensity table that Init copies there), and bytes
  // of 13 or more show the colour registers grabvga left alone.
  Bytes odd;
  for (int k = 0; k < 3; ++k) {
    for (int i = 0; i < 100; ++i) odd.push_back(static_cast<std::uint8_t>(i * 37 + k * 101));
  }
  odd.insert(odd.end(), 40, 200);
  return {{"recorded", MovieBytes(2, 11666, 140, recorded), 140, 84},
          {"odd", MovieBytes(3, 100, 60, odd), 60, 2}};
}

// The screen's top-left width x height, as the shot: draws it through `palette`.
pc::RgbImage ShownPicture(const Screen& screen, const std::array<pc::Colour6, 256>& palette,
                          int width, int height) {
  pc::ScreenSnapshot snapshot;
  snapshot.mode = pc::kMode13h;
  snapshot.kind = pc::ScreenKind::kGraphics;
  snapshot.pixels = screen;
  snapshot.palette = palette;
  const pc::RgbImage full = pc::RenderScreen(snapshot);
  pc::RgbImage part{width, height, {}};
  for (int y = 0; y < height; ++y) {
    const auto row = full.rgb.begin() + static_cast<std::ptrdiff_t>(y) * full.width * 3;
    part.rgb.insert(part.rgb.end(), row, row + width * 3);
  }
  return part;
}

::testing::AssertionResult SamePicture(const pc::RgbImage& got, const pc::RgbImage& want) {
  if (got.width != want.width || got.height != want.height) {
    return ::testing::AssertionFailure()
           << got.width << "x" << got.height << ", expected " << want.width << "x" << want.height;
  }
  for (std::size_t i = 0; i < got.rgb.size(); ++i) {
    if (got.rgb[i] != want.rgb[i]) {
      const std::size_t pixel = i / 3;
      return ::testing::AssertionFailure()
             << "pixel (" << pixel % got.width << ", " << pixel / got.width << ") channel " << i % 3
             << ": " << int(got.rgb[i]) << ", expected " << int(want.rgb[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// Today's whole frame record at its own pixels, as export wrote it before the window's shape
// became the default.
const std::vector<std::string> kWholeFrame = {"--area=frame", "--scale=1", "--aspect=square"};

TEST(Export, EachLosslessFormatShowsThePlayersScreenFrameForFrame) {
  for (const TestMovie& m : Movies()) {
    SCOPED_TRACE(m.name);
    const Played played = PlayedScreens(m.bytes);
    test_support::TempDir dir;
    const fs::path in = dir.path() / "QUIB0.MOV";
    WriteBytes(in, m.bytes);
    struct Format {
      std::string out;
      std::vector<std::string> options;
    };
    const std::vector<Format> formats = {
        {"clip.gif", {}}, {"clip.apng", {}}, {"clip.png", {"--apng"}}, {"frame-%02d.png", {}}};
    for (const Format& format : formats) {
      SCOPED_TRACE(format.out);
      std::vector<std::string> args = {"export", in.string(), (dir.path() / format.out).string()};
      args.insert(args.end(), format.options.begin(), format.options.end());
      args.insert(args.end(), kWholeFrame.begin(), kWholeFrame.end());
      const ToolRun run = RunTool(args);
      ASSERT_EQ(run.code, 0) << run.err;
      std::vector<pc::RgbImage> frames;
      if (format.out.find('%') != std::string::npos) {
        for (std::size_t k = 0; k < played.screens.size(); ++k) {
          char name[32];
          std::snprintf(name, sizeof name, "frame-%02zu.png", k);
          const auto one = DecodeFrames((dir.path() / name).string());
          frames.insert(frames.end(), one.begin(), one.end());
        }
      } else {
        frames = DecodeFrames((dir.path() / format.out).string());
      }
      ASSERT_EQ(frames.size(), played.screens.size());
      for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_TRUE(SamePicture(frames[k],
                                ShownPicture(played.screens[k], played.palette, m.width, m.height)))
            << "frame " << k;
      }
    }
  }
}

TEST(Export, ScaleFramesAndAspectShapeTheLosslessPictures) {
  const TestMovie m = Movies()[0];
  const Played played = PlayedScreens(m.bytes);
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, m.bytes);
  const std::string out = (dir.path() / "clip.gif").string();

  ASSERT_EQ(
      RunTool({"export", "--area=frame", "--aspect=square", "--scale=3", "--frames=1-2", in, out})
          .code,
      0);
  auto frames = DecodeFrames(out);
  ASSERT_EQ(frames.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    const pc::RgbImage shown = ShownPicture(played.screens[k + 1], played.palette, 140, 84);
    ASSERT_EQ(frames[k].width, 420);
    ASSERT_EQ(frames[k].height, 252);
    for (int y = 0; y < 252; ++y) {
      for (int x = 0; x < 420; ++x) {
        const std::size_t got = (static_cast<std::size_t>(y) * 420 + x) * 3;
        const std::size_t want = (static_cast<std::size_t>(y / 3) * 140 + x / 3) * 3;
        ASSERT_EQ(frames[k].rgb[got], shown.rgb[want]) << "frame " << k << " at " << x << "," << y;
      }
    }
  }

  // 4:3: 84 rows 1.2 times taller, to 100; each row the frame's, in order, once or twice.
  // (Frame 1: its neighbouring rows differ.)
  ASSERT_EQ(
      RunTool({"export", "--area=frame", "--scale=1", "--aspect=4:3", "--frames=1", in, out}).code,
      0);
  frames = DecodeFrames(out);
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_EQ(frames[0].width, 140);
  ASSERT_EQ(frames[0].height, 100);
  const pc::RgbImage shown = ShownPicture(played.screens[1], played.palette, 140, 84);
  const std::size_t row_bytes = 140 * 3;
  int source = 0, repeats = 0;
  for (int y = 0; y < 100; ++y) {
    auto row = [&](const pc::RgbImage& image, int r) {
      return std::vector<std::uint8_t>(image.rgb.begin() + r * row_bytes,
                                       image.rgb.begin() + (r + 1) * row_bytes);
    };
    if (y > 0 && row(frames[0], y) != row(shown, source)) {
      ++source;
      repeats = 0;
    }
    ASSERT_LT(source, 84);
    EXPECT_EQ(row(frames[0], y), row(shown, source)) << "row " << y;
    EXPECT_LE(++repeats, 2) << "row " << y;
  }
  EXPECT_EQ(source, 83) << "every row is shown";
}

TEST(Export, H264Vp9AndY4mDecodeToTheFramesSizeAndRateAsked) {
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(4, 11666, 140, FrameRecords(5, 11666)));
  struct Case {
    const char* out;
    std::vector<std::string> options;
    const char* probe;  // codec, width, height, pixels, rate, frames
  };
  const std::vector<Case> cases = {
      {"a.mp4", kWholeFrame, "h264,140,84,yuv420p,20/1,5"},
      {"b.mp4", {"--area=frame", "--rate=recorded", "--scale=2"}, "h264,280,202,yuv420p,50/1,5"},
      {"c.webm",
       {"--fps=25", "--frames=1-3", "--area=frame", "--scale=1", "--aspect=square"},
       "vp9,140,84,yuv420p,25/1,3"},
      {"d.y4m", {"--area=frame", "--scale=1"}, "rawvideo,140,100,yuv420p,20/1,5"},
      {"e.mp4", {}, "h264,560,302,yuv420p,20/1,5"},  // the defaults: as the window shows it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    std::vector<std::string> args = {"export", in, (dir.path() / c.out).string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.code, 0) << run.err;
    const auto probe = test_support::RunProcess(
        {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,width,height,pix_fmt,r_frame_rate,nb_read_frames",
         "-of", "csv=p=0", (dir.path() / c.out).string()});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.out, std::string(c.probe) + "\n");
  }
}

TEST(Export, APngSequenceWritesEachPictureBesideItsNameAndRenamesIt) {
  // As every other format's OUT: a symlink at a picture's name is replaced, not followed.
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(1, 11666, 140, FrameRecords(2, 11666)));
  const fs::path target = dir.path() / "precious.txt";
  WriteBytes(target, {'k', 'e', 'e', 'p'});
  fs::create_symlink(target, dir.path() / "f-1.png");
  const ToolRun run = RunTool({"export", in, (dir.path() / "f-%d.png").string()});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(ReadBytes(target), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "f-1.png")));
  EXPECT_EQ(DecodeFrames((dir.path() / "f-1.png").string()).size(), 1u);
  // Only the file name holds the number: a '%' in a directory's name is a '%'.
  for (const char* folder : {"50%done", "d%d"}) {
    fs::create_directory(dir.path() / folder);
    const ToolRun in_folder = RunTool({"export", in, (dir.path() / folder / "f-%d.png").string()});
    ASSERT_EQ(in_folder.code, 0) << folder << ": " << in_folder.err;
    // (FFmpeg would read a pattern in the test's path too: the PNG signature is enough here.)
    const Bytes png = ReadBytes(dir.path() / folder / "f-1.png");
    EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << folder;
  }
}

TEST(Export, AFullDiskIsOneLineNamingOutWithNothingLeft) {
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(1, 11666, 140, FrameRecords(2, 11666)));
  const fs::path small = dir.path() / "small";
  fs::create_directory(small);
  std::string error;
  const auto disk = test_support::ScopedTmpfs::Mount(small, 4096, false, error);
  if (!disk) GTEST_SKIP() << error;
  for (const char* name : {"f-%d.png", "clip.y4m"}) {
    const std::string out = (small / name).string();
    EXPECT_EQ(RunRefused({"export", in, out}).err,
              "grabmovie: " + out + ": cannot write " + out + ": No space left on device\n");
    EXPECT_TRUE(fs::is_empty(small)) << "no picture, whole or not, and no temporary file";
  }
}

TEST(Export, ABreakSignalEndsItInOneLineWithNothingLeft) {
  // 65 535 frames (all but the first past the end of the file: the player shows the first
  // again), far more than are encoded before the signal comes.
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(65534, 11666, 140, FrameRecords(1, 11666)));
  for (const char* name : {"clip.gif", "f-%d.png"}) {
    const std::string out = (dir.path() / name).string();
    test_support::ProcessOptions options;
    options.send_signal = SIGTERM;
    options.signal_after_handler = true;
    const auto run = test_support::RunProcess(
        {test_support::BuiltProgram("grabmovie"), "export", in, out}, options);
    EXPECT_EQ(run.exit_code, 2) << name;
    EXPECT_EQ(run.err, "grabmovie: export: interrupted; " + out + " not written\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "only the movie is left";
  }
}

TEST(Export, AHangupItWasStartedWithIgnoredStaysIgnored) {
  // nohup grabmovie export ...: a hangup is sent as soon as the export would catch one.
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(199, 11666, 140, FrameRecords(1, 11666)));
  const std::string out = (dir.path() / "clip.gif").string();
  test_support::ProcessOptions options;
  options.in_child = [] { std::signal(SIGHUP, SIG_IGN); };
  options.send_signal = SIGHUP;
  options.signal_after_handler = true;
  const auto run = test_support::RunProcess(
      {test_support::BuiltProgram("grabmovie"), "export", in, out}, options);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(DecodeFrames(out).size(), 200u);
}

TEST(Export, BadInputIsOneLineAndExitCode2WithNothingWritten) {
  test_support::TempDir dir;
  const std::string movie = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(movie, MovieBytes(0, 11666, 140, FrameRecords(1, 11666)));
  const std::string refused = (dir.path() / "QUIB1.MOV").string();
  WriteBytes(refused, MovieBytes(0, 11666, 0, FrameRecords(1, 11666)));
  const std::string empty = (dir.path() / "QUIB2.MOV").string();
  WriteBytes(empty, MovieBytes(65535, 11666, 140));
  const std::string a_file = (dir.path() / "plain").string();
  WriteBytes(a_file, {1, 2, 3});
  const std::string out = (dir.path() / "out.gif").string();
  const std::vector<std::vector<std::string>> cases = {
      {"export", refused, out},
      {"export", a_file, out},
      {"export", empty, out},
      {"export", dir.path().string(), out},
      {"export", movie, (dir.path() / "out.avi").string()},
      {"export", movie, (dir.path() / "out.png").string()},
      {"export", "--apng", movie, out},
      {"export", movie, a_file + "/out.gif"},
      {"export", movie, a_file + "/f-%03d.png"},
      {"export", movie, dir.path().string() + "/"},
      {"export", "--frames=0-1", movie, out},
      {"export", "--scale=0", movie, out},
      {"export", "--aspect=16:9", movie, out},
      {"export", "--rate=fast", movie, out},
      {"export", "--fps=51", movie, out},  // a GIF's frames last whole hundredths, at least 2
      {"export", movie},
  };
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  for (const auto& args : cases) {
    EXPECT_EQ(RunRefused(args).out, "");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
  }
  const ToolRun refusal = RunTool({"export", refused, out});
  EXPECT_EQ(refusal.err, "grabmovie: " + refused +
                             ": not a movie: header says 11666-byte frames of 0-byte rows\n");
  EXPECT_EQ(RunTool({"export", "--fps=50", movie, out}).code, 0);
  fs::remove(out);
  // A first frame past the end, with or without a last one, names the frame asked for.
  for (const auto& [frames, frame] : {std::pair{"--frames=1-", "1"}, {"--frames=3-4", "4"}}) {
    EXPECT_EQ(RunRefused({"export", frames, movie, out}).err,
              "grabmovie: " + movie + ": --frames asks for frame " + frame +
                  " of a movie of 1 frame (0 to 0)\n");
  }
}

}  // namespace
}  // namespace grabmovie_test
