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

#include "frontends/window/window_layout.h"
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
  const pc::RgbImage full = render::RenderScreen(snapshot);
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
      {"b.mp4",
       {"--area=frame", "--rate=recorded", "--scale=2", "--aspect=4:3"},
       "h264,280,202,yuv420p,50/1,5"},
      {"c.webm",
       {"--fps=25", "--frames=1-3", "--area=frame", "--scale=1", "--aspect=square"},
       "vp9,140,84,yuv420p,25/1,3"},
      {"d.y4m", {"--area=frame", "--aspect=4:3"}, "rawvideo,140,100,yuv420p,20/1,5"},
      {"f.mp4", {"--area=frame"}, "h264,140,84,yuv420p,20/1,5"},  // the old output, one option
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

TEST(Export, AnOddPictureSizeIsRoundedUpToEvenForTheVideoFormats) {
  // Rows of 141 bytes, 63 of them: a picture of 141x63, which 4:2:0 video cannot hold. Its
  // last row and column must not be cut off.
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(1, 63 * 141, 141, FrameRecords(2, 63 * 141)));
  for (const char* out : {"odd.mp4", "odd.webm", "odd.y4m"}) {
    SCOPED_TRACE(out);
    const std::string path = (dir.path() / out).string();
    const ToolRun run = RunTool({"export", "--scale=1", "--aspect=square", in, path});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto probe =
        test_support::RunProcess({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                  "-show_entries", "stream=width,height", "-of", "csv=p=0", path});
    ASSERT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(probe.out, "142,64\n");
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
  // again), far more than are encoded before the signal comes. SIGQUIT is a break signal
  // too: no core, no death by it.
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(65534, 11666, 140, FrameRecords(1, 11666)));
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case c :
       {Case{"clip.gif", SIGTERM}, Case{"f-%d.png", SIGTERM}, Case{"clip.gif", SIGQUIT}}) {
    SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(c.signal));
    const std::string out = (dir.path() / c.name).string();
    test_support::ProcessOptions options;
    options.send_signal = c.signal;
    options.signal_after_handler = true;
    const auto run = test_support::RunProcess(
        {test_support::BuiltProgram("grabmovie"), "export", in, out}, options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 2);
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

TEST(Export, ByDefaultShowsThePictureAreaInTheShapeOfGrabvgasWindow) {
  // The window shows mode 13h's 320x200 as its 4:3 unit: a frame's pixel is as much taller
  // than wide there as in the default export, which takes the picture (63 rows) alone.
  const frontends::PixelSize unit =
      frontends::PictureUnit({320, 200}, frontends::Aspect::kFourByThree);
  const double tall = (unit.height / 200.0) / (unit.width / 320.0);
  const TestMovie m = Movies()[0];
  const Played played = PlayedScreens(m.bytes);
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, m.bytes);
  const std::string out = (dir.path() / "clip.gif").string();
  const ToolRun run = RunTool({"export", "--frames=1", in, out});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out, out + ": 1 frame of 560x302 at 20 frames/s\n");
  const auto frames = DecodeFrames(out);
  ASSERT_EQ(frames.size(), 1u);
  const pc::RgbImage& got = frames[0];
  ASSERT_EQ(got.width, 4 * 140);
  EXPECT_NEAR(got.height, 63 * 4 * tall, 1.0) << "the window's shape";
  // Each row one of the picture's 63 rows, in order, each 4 or 5 times; none past them.
  const pc::RgbImage shown = ShownPicture(played.screens[1], played.palette, 140, 84);
  auto shown_row = [&](int r) {
    std::vector<std::uint8_t> row;
    for (int x = 0; x < got.width; ++x) {
      const auto at = shown.rgb.begin() + (static_cast<std::ptrdiff_t>(r) * 140 + x / 4) * 3;
      row.insert(row.end(), at, at + 3);
    }
    return row;
  };
  auto got_row = [&](int y) {
    const auto at = got.rgb.begin() + static_cast<std::ptrdiff_t>(y) * got.width * 3;
    return std::vector<std::uint8_t>(at, at + got.width * 3);
  };
  int source = 0, repeats = 0;
  for (int y = 0; y < got.height; ++y) {
    if (got_row(y) != shown_row(source)) {
      EXPECT_GE(repeats, 4) << "row " << y;
      ++source;
      repeats = 0;
    }
    ASSERT_LT(source, 63) << "row " << y << " is past the picture";
    ASSERT_EQ(got_row(y), shown_row(source)) << "row " << y;
    EXPECT_LE(++repeats, 5) << "row " << y;
  }
  EXPECT_EQ(source, 62) << "every picture row is shown";

  // A frame that is not the recorder's is a picture all of it: 60x2 becomes 240x10.
  const TestMovie odd = Movies()[1];
  WriteBytes(in, odd.bytes);
  const ToolRun other = RunTool({"export", "--backup=none", in, out});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(other.out, out + ": 4 frames of 240x10 at 20 frames/s\n");
  EXPECT_FALSE(fs::exists(out + ".~1~")) << "--backup=none";
}

TEST(Export, ReadsStandardInputAndWritesStandardOutput) {
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(1, 11666, 140, FrameRecords(2, 11666)));
  const std::string tool = test_support::BuiltProgram("grabmovie");
  const std::string got = (dir.path() / "got").string();
  auto sh = [&](const std::string& line) {
    return test_support::RunProcess({"/bin/sh", "-c", line});
  };
  struct Case {
    std::string line;   // in a shell, $G the tool
    const char* probe;  // what ffprobe says of `got`: codec, width, height, frames
  };
  const std::vector<Case> cases = {
      {"cat IN | $G export --format=gif - - > GOT", "gif,560,302,2"},
      {"$G export --format=mp4 IN - | cat > GOT", "h264,560,302,2"},  // a pipe: fragments
      {"$G export --format=webm --area=frame - - < IN | cat > GOT", "vp9,140,84,2"},
  };
  for (const Case& c : cases) {
    std::string line = "G=" + tool + "; " + c.line;
    for (const auto& [word, path] : {std::pair{"IN", in}, {"GOT", got}}) {
      line.replace(line.find(word), std::string(word).size(), path);
    }
    SCOPED_TRACE(line);
    const auto run = sh(line);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("grabmovie: standard output: 2 frames of ")) << run.err;
    const auto probe = test_support::RunProcess(
        {"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", got});
    EXPECT_EQ(probe.out, std::string(c.probe) + "\n") << probe.err;
  }
  const auto info = sh("cat " + in + " | " + tool + " info -");
  EXPECT_EQ(info.exit_code, 0) << info.err;
  EXPECT_NE(info.out.find("frames       2 by the header, 2 whole in the file"), std::string::npos)
      << info.out;
  const auto check = sh(tool + " check - < " + in);
  EXPECT_EQ(check.out, "-: whole, 2 frames\n");
  // Standard output takes a format it is told; nothing reaches it otherwise.
  const auto untold = sh(tool + " export " + in + " - | wc -c");
  EXPECT_EQ(untold.out, "0\n");
  EXPECT_NE(untold.err.find("--format=EXT"), std::string::npos) << untold.err;
}

TEST(Export, OutNamesThatLookLikeUrlsAreLocalFiles) {
  LoopbackListener listener;  // which no export may reach
  const std::string port = std::to_string(listener.port());

  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(1, 11666, 140, FrameRecords(2, 11666)));
  fs::create_directory(dir.path() / "pipe:");
  struct Case {
    std::string out;                 // relative to the folder
    std::vector<std::string> files;  // what it makes there
  };
  const std::vector<Case> cases = {
      {"tcp:127.0.0.1:" + port + "?x-%d.png",
       {"tcp:127.0.0.1:" + port + "?x-0.png", "tcp:127.0.0.1:" + port + "?x-1.png"}},
      {"pipe:f-%d.png", {"pipe:f-0.png", "pipe:f-1.png"}},
      {"pipe:/c.gif", {"pipe:/c.gif"}},
      {"pipe:1.mp4", {"pipe:1.mp4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    test_support::ProcessOptions options;
    options.work_dir = dir.path().string();
    const auto run = test_support::RunProcess(
        {test_support::BuiltProgram("grabmovie"), "export", in, c.out}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, c.out + ": 2 frames of 560x302 at 20 frames/s\n") << "and nothing else";
    for (const std::string& file : c.files) {
      EXPECT_GT(fs::file_size(dir.path() / file), 100u) << file;
    }
  }
  EXPECT_FALSE(listener.Connected());
}

TEST(Export, ASequenceCutShortLeavesThePicturesThatWereThereBefore) {
  test_support::TempDir dir;
  const std::string in = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(in, MovieBytes(65534, 11666, 140, FrameRecords(1, 11666)));
  for (int k = 0; k < 3; ++k) WriteBytes(dir.path() / ("f-" + std::to_string(k) + ".png"), {'k'});
  const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  test_support::ProcessOptions options;
  options.send_signal = SIGTERM;
  options.signal_after_handler = true;
  options.signal_after = std::chrono::milliseconds(100);
  const auto run = test_support::RunProcess(
      {test_support::BuiltProgram("grabmovie"), "export", in, (dir.path() / "f-%d.png").string()},
      options);
  EXPECT_EQ(run.exit_code, 2) << run.err;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ReadBytes(dir.path() / ("f-" + std::to_string(k) + ".png")), Bytes{'k'}) << k;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), before);
}

TEST(Export, BadInputIsOneLineAndExitCode2WithNothingWritten) {
  test_support::TempDir dir;
  const std::string movie = (dir.path() / "QUIB0.MOV").string();
  WriteBytes(movie, MovieBytes(0, 11666, 140, FrameRecords(1, 11666)));
  const std::string refused = (dir.path() / "QUIB1.MOV").string();
  WriteBytes(refused, MovieBytes(0, 11666, 0, FrameRecords(1, 11666)));
  const std::string empty = (dir.path() / "QUIB2.MOV").string();
  WriteBytes(empty, MovieBytes(65535, 11666, 140));
  const std::string nothing = (dir.path() / "QUIB3.MOV").string();
  WriteBytes(nothing, MovieBytes(65534, 0, 140));  // 65535 frames of 0 bytes
  const std::string a_file = (dir.path() / "plain").string();
  WriteBytes(a_file, {1, 2, 3});
  const std::string out = (dir.path() / "out.gif").string();
  const std::vector<std::vector<std::string>> cases = {
      {"export", nothing, out},
      {"export", movie, "-"},  // standard output, with no format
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
