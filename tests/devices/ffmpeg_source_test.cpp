// Picture sources through FFmpeg, on media the tests make: grey conversion,
// aspect-keeping fit, video timing on the machine clock, and open errors.
#include "devices/ffmpeg/ffmpeg_source.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "devices/ffmpeg/ffmpeg_camera.h"
#include "devices/ffmpeg/ffmpeg_decode_ahead.h"
#include "devices/ffmpeg/ffmpeg_media_input.h"
#include "tests/support/media_files.h"
#include "tests/support/reliability_build.h"

namespace devices {
namespace {

namespace fs = std::filesystem;
using test_support::FlatImage;
using test_support::GreyImage;

constexpr pc::Ticks Ms(std::int64_t ms) {
  return ms * pc::kTicksPerMs;
}

int At(const GreyPicture& picture, int sample, int line) {
  return picture.luma[line * kPictureSamples + sample];
}

// The smallest rectangle holding every sample that is not black.
struct Box {
  int left = kPictureSamples, top = kPictureLines, right = -1, bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

Box LitBox(const GreyPicture& picture) {
  Box box;
  for (int line = 0; line < kPictureLines; ++line) {
    for (int sample = 0; sample < kPictureSamples; ++sample) {
      if (At(picture, sample, line) == 0) continue;
      box.left = std::min(box.left, sample);
      box.right = std::max(box.right, sample);
      box.top = std::min(box.top, line);
      box.bottom = std::max(box.bottom, line);
    }
  }
  return box;
}

class FfmpegSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // parameterised names hold a slash
    dir_ =
        fs::temp_directory_path() / ("ffmpeg_source_test_" + std::to_string(getpid()) + "_" + test);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A video of flat frames at these levels, 5 frames a second.
  std::string WriteLevels(const std::string& name, const std::string& container = "matroska",
                          const std::string& encoder = "ffv1") {
    std::vector<GreyImage> frames;
    for (int level : kLevels) frames.push_back(FlatImage(32, 24, static_cast<std::uint8_t>(level)));
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(test_support::WriteVideo(path, frames, 5, container, encoder), "");
    return path;
  }

  static constexpr int kLevels[] = {40, 100, 160, 220};
  static constexpr std::int64_t kFrameMs = 200;
  static constexpr std::int64_t kDurationMs = 4 * kFrameMs;
  fs::path dir_;
};

TEST_F(FfmpegSourceTest, RampImageGivesRisingLumaOverTheWholeArea) {
  const fs::path path = dir_ / "ramp.png";
  ASSERT_EQ(test_support::WriteStill(path, "png", test_support::HorizontalRamp(256, 192)), "");
  std::string error;
  auto source = OpenImageSource(path.string(), error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Name(), "image:" + path.string());

  const GreyPicture& picture = source->PictureAt(0);
  for (int line : {0, kPictureLines / 2, kPictureLines - 1}) {
    SCOPED_TRACE("line " + std::to_string(line));
    for (int sample = 1; sample < kPictureSamples; ++sample) {
      ASSERT_GE(At(picture, sample, line), At(picture, sample - 1, line)) << "sample " << sample;
    }
    EXPECT_LE(At(picture, 0, line), 8);
    EXPECT_GE(At(picture, kPictureSamples - 1, line), 247);
  }
  const std::uint64_t serial = picture.serial;
  EXPECT_EQ(source->PictureAt(Ms(5000)).serial, serial) << "a still never changes";
}

struct FitCase {
  const char* name;
  const char* encoder;
  int width, height;
  int aspect_num, aspect_den;  // the pixels' shape, 0:1 for none
  int fitted_samples, fitted_lines;

  friend std::ostream& operator<<(std::ostream& out, const FitCase& c) { return out << c.name; }
};

class ImageFitTest : public FfmpegSourceTest, public ::testing::WithParamInterface<FitCase> {};

// A flat grey image lands centred, at its display aspect, black all round, its grey kept.
TEST_P(ImageFitTest, KeepsDisplayAspectWithBlackBars) {
  const FitCase& c = GetParam();
  const fs::path path = dir_ / (std::string(c.name) + ".img");
  constexpr int kLevel = 200;
  ASSERT_EQ(test_support::WriteStill(path, c.encoder, FlatImage(c.width, c.height, kLevel),
                                     c.aspect_num, c.aspect_den),
            "");
  std::string error;
  auto source = OpenImageSource(path.string(), error);
  ASSERT_NE(source, nullptr) << error;
  const GreyPicture& picture = source->PictureAt(0);

  const Box box = LitBox(picture);
  EXPECT_NEAR(box.Width(), c.fitted_samples, 1);
  EXPECT_NEAR(box.Height(), c.fitted_lines, 1);
  EXPECT_NEAR(box.left, kPictureSamples - 1 - box.right, 1) << "centred across";
  EXPECT_NEAR(box.top, kPictureLines - 1 - box.bottom, 1) << "centred down";
  for (int line = box.top; line <= box.bottom; ++line) {
    for (int sample = box.left; sample <= box.right; ++sample) {
      ASSERT_NEAR(At(picture, sample, line), kLevel, 3) << sample << "," << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageFitTest,
                         ::testing::Values(FitCase{"png_4x3", "png", 64, 48, 0, 1, 70, 250},
                                           FitCase{"png_square", "png", 48, 48, 0, 1, 53, 250},
                                           FitCase{"png_16x9", "png", 64, 36, 0, 1, 70, 188},
                                           FitCase{"png_square_of_wide_pixels", "png", 48, 48, 4, 3,
                                                   70, 250},
                                           FitCase{"bmp_square", "bmp", 48, 48, 0, 1, 53, 250},
                                           FitCase{"jpeg_16x9", "mjpeg", 64, 36, 0, 1, 70, 188}),
                         [](const auto& info) { return std::string(info.param.name); });

struct VideoCase {
  const char* name;
  const char* container;
  const char* encoder;

  friend std::ostream& operator<<(std::ostream& out, const VideoCase& c) { return out << c.name; }
};

class UnpacedVideoTest : public FfmpegSourceTest,
                         public ::testing::WithParamInterface<VideoCase> {};

TEST_P(UnpacedVideoTest, FollowsTheMachineClockAndLoops) {
  const VideoCase& c = GetParam();
  const std::string path = WriteLevels(std::string(c.name) + ".video", c.container, c.encoder);
  std::string error;
  auto source = OpenVideoSource(path, false, error);
  ASSERT_NE(source, nullptr) << error;
  EXPECT_EQ(source->Name(), "video:" + path);

  struct Step {
    std::int64_t ms;
    int frame;
  };
  // Forwards through two loops, then back in time.
  const Step steps[] = {{0, 0},   {100, 0},  {199, 0},  {200, 1},  {450, 2}, {799, 3},
                        {800, 0}, {1100, 1}, {1500, 3}, {1650, 0}, {300, 1}, {10 * 800 + 500, 2}};
  std::uint64_t last_serial = 0;
  int last_frame = -1;
  for (const Step& step : steps) {
    SCOPED_TRACE("at " + std::to_string(step.ms) + " ms");
    const GreyPicture& picture = source->PictureAt(Ms(step.ms));
    EXPECT_NEAR(At(picture, 35, 125), kLevels[step.frame], 3);
    EXPECT_NEAR(At(picture, 0, 0), kLevels[step.frame], 3) << "a 4:3 video fills the area";
    if (step.frame == last_frame) {
      EXPECT_EQ(picture.serial, last_serial);
    } else {
      EXPECT_NE(picture.serial, last_serial);
    }
    last_serial = picture.serial;
    last_frame = step.frame;
  }
}

// Matroska seeks by its index; a transport stream has none, and its only key frame is the
// first, so a loop that lands anywhere else shows no picture or a broken one.
INSTANTIATE_TEST_SUITE_P(Containers, UnpacedVideoTest,
                         ::testing::Values(VideoCase{"matroska_ffv1", "matroska", "ffv1"},
                                           VideoCase{"mpegts_mpeg4", "mpegts", "mpeg4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames are turned grey on several threads, which may finish out of turn: each frame
// still comes in the file's order, on both passes of a loop.
TEST_F(FfmpegSourceTest, UnpacedVideoGivesEveryFrameInTheFilesOrder) {
  constexpr int kFrames = 60;
  std::vector<GreyImage> frames;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(FlatImage(320, 240, static_cast<std::uint8_t>(10 + 4 * i)));
  }
  const std::string path = (dir_ / "many.mkv").string();
  ASSERT_EQ(test_support::WriteVideo(path, frames, 5, "matroska", "ffv1"), "");
  std::string error;
  auto source = OpenVideoSource(path, false, error);
  ASSERT_NE(source, nullptr) << error;
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < kFrames; ++i) {
      const std::int64_t ms = (pass * kFrames + i) * kFrameMs + kFrameMs / 2;
      ASSERT_NEAR(At(source->PictureAt(Ms(ms)), 35, 125), 10 + 4 * i, 3)
          << "frame " << i << ", pass " << pass;
    }
  }
}

TEST_F(FfmpegSourceTest, TwoUnpacedSourcesOnOneFileGiveTheSamePictures) {
  const std::string path = WriteLevels("levels.mkv");
  std::string error;
  auto first = OpenVideoSource(path, false, error);
  auto second = OpenVideoSource(path, false, error);
  ASSERT_NE(first, nullptr) << error;
  ASSERT_NE(second, nullptr) << error;
  // Irregular steps, repeats, a jump back and a jump of an hour.
  const std::int64_t times_ms[] = {0, 0, 37, 260, 260, 801, 90, 3'600'000, 3'600'350, 5, 1999};
  for (std::int64_t ms : times_ms) {
    SCOPED_TRACE("at " + std::to_string(ms) + " ms");
    const GreyPicture& a = first->PictureAt(Ms(ms));
    const GreyPicture& b = second->PictureAt(Ms(ms));
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_TRUE(a.luma == b.luma);
  }
}

TEST_F(FfmpegSourceTest, PacedVideoShowsItsFirstFrameAtOnceThenMovesOn) {
  const std::string path = WriteLevels("levels.mkv");
  std::string error;
  auto source = OpenVideoSource(path, true, error);
  ASSERT_NE(source, nullptr) << error;
  const GreyPicture& first = source->PictureAt(0);
  EXPECT_NEAR(At(first, 35, 125), kLevels[0], 3);
  const std::uint64_t first_serial = first.serial;

  // The wall clock moves it on; wait for that with a deadline far beyond the video's length.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (source->PictureAt(0).serial == first_serial &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const GreyPicture& later = source->PictureAt(0);
  ASSERT_NE(later.serial, first_serial);
  const int level = At(later, 35, 125);
  EXPECT_TRUE(std::any_of(std::begin(kLevels), std::end(kLevels), [&](int l) {
    return std::abs(l - level) <= 3;
  })) << level;
}

// The camera's reading thread, over a file read the way a camera is (no device here): it
// ends up showing the newest frame, and stops when the input does.
TEST_F(FfmpegSourceTest, CameraThreadShowsTheNewestFrame) {
  const std::string path = WriteLevels("levels.mkv");
  std::string reason;
  auto input = ffmpeg::MediaInput::Open(
      path, {.nonblocking = true, .probe_streams = false, .low_delay = true}, reason);
  ASSERT_NE(input, nullptr) << reason;
  ffmpeg::CameraSource source("camera:test", std::move(input));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::abs(At(source.PictureAt(0), 35, 125) - kLevels[3]) > 3 &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_NEAR(At(source.PictureAt(0), 35, 125), kLevels[3], 3);
  EXPECT_NE(source.PictureAt(0).serial, 0u);
}

// A PNG of a header only, declaring `width` x `height` grey pixels: 68 bytes.
std::string PngDeclaring(std::uint32_t width, std::uint32_t height) {
  auto crc32 = [](const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
      crc ^= static_cast<std::uint8_t>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
  };
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc32(type + data));
  };
  const std::string header = be32(width) + be32(height) + std::string("\x08\0\0\0\0", 5);
  const std::string idat("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);  // zlib: 1 byte
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

// A tiny file that declares a huge picture is refused with one clear reason, before the
// decoder takes memory for it (the child's peak memory shows it).
TEST_F(FfmpegSourceTest, APictureLargerThan8192x8192IsRefused) {
  struct Case {
    std::uint32_t width, height;
  };
  for (const Case c : {Case{16000, 16000}, Case{8193, 8192}, Case{8192, 8193}}) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    SCOPED_TRACE(size);
    const std::string path = (dir_ / "huge.png").string();
    std::ofstream(path, std::ios::binary) << PngDeclaring(c.width, c.height);
    std::string error;
    EXPECT_EQ(OpenImageSource(path, error), nullptr);
    EXPECT_EQ(error, "image:" + path + ": its picture is " + size + ", larger than 8192x8192");
  }
  // A picture as wide as the limit still opens.
  const std::string path = (dir_ / "wide.png").string();
  ASSERT_EQ(test_support::WriteStill(path, "png", FlatImage(8192, 8, 200)), "");
  std::string error;
  EXPECT_NE(OpenImageSource(path, error), nullptr) << error;

  if (test_support::kSanitizedBuild) return;  // the sanitizers' own memory hides the figure
  std::ofstream(dir_ / "huge.png", std::ios::binary) << PngDeclaring(16000, 16000);
  const pid_t pid = fork();
  if (pid == 0) {
    std::string ignored;
    _exit(OpenImageSource((dir_ / "huge.png").string(), ignored) ? 1 : 0);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  EXPECT_EQ(status, 0);
  EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "KiB at the peak: 16000 x 16000 is 250 MiB";
}

// Decoder threads are few, whatever the cores, as each holds frames of its own (MPEG-4 decodes
// with a thread a frame, one per core unless told): two slice threads for a paced video, which
// keeps a thread of its own; for an unpaced one, which decodes ahead on two threads of its own,
// a few frame threads.
TEST_F(FfmpegSourceTest, DecodesWithAFewThreads) {
  auto threads = [] {
    return std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator());
  };
  const std::string path = WriteLevels("levels.mkv", "matroska", "mpeg4");
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    const auto before = threads();
    std::string error;
    auto source = OpenVideoSource(path, paced, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_LE(threads() - before,
              paced ? 1 + ffmpeg::kMaxDecoderThreads
                    : 1 + ffmpeg::DecodeAhead::kGreyThreads + ffmpeg::kFrameThreads);
  }
}

// A timestamp a little below the largest microsecond count: a frame's end, a seek margin or
// a wall-clock due time past it would overflow (the sanitizer build reports it).
TEST_F(FfmpegSourceTest, AHugeTimestampDoesNotOverflow) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 200'000;  // 5 fps
  std::vector<GreyImage> frames;
  for (int level : kLevels) frames.push_back(FlatImage(32, 24, static_cast<std::uint8_t>(level)));
  const std::string path = (dir_ / "huge.nut").string();
  ASSERT_EQ(test_support::WriteVideo(path, frames, 5, "nut", "ffv1", {0, 1, kHuge, kHuge + 1}), "");
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "unpaced");
    std::string error;
    auto source = OpenVideoSource(path, paced, error);
    ASSERT_NE(source, nullptr) << error;
    for (const pc::Ticks now : {Ms(0), Ms(250), Ms(5000), std::numeric_limits<pc::Ticks>::max()}) {
      EXPECT_EQ(source->PictureAt(now).luma.size(), std::size_t{kPictureSamples * kPictureLines});
    }
    if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past frame 1
  }
}

TEST_F(FfmpegSourceTest, OpenErrorsNameTheSourceAndFfmpegsReason) {
  const std::string missing = (dir_ / "missing.mp4").string();
  const std::string text = (dir_ / "notes.txt").string();
  std::ofstream(text) << "not a picture\nnor a video\n";
  const std::string no_such_file = "No such file or directory";
  const std::string not_media = "Invalid data found when processing input";

  struct ErrorCase {
    std::string source;
    std::function<std::unique_ptr<PictureSource>(std::string&)> open;
    std::string reason;
  };
  const ErrorCase cases[] = {
      {"image:" + missing, [&](std::string& e) { return OpenImageSource(missing, e); },
       no_such_file},
      {"video:" + missing, [&](std::string& e) { return OpenVideoSource(missing, true, e); },
       no_such_file},
      {"image:" + text, [&](std::string& e) { return OpenImageSource(text, e); }, not_media},
      {"video:" + text, [&](std::string& e) { return OpenVideoSource(text, false, e); }, not_media},
      {"camera:/dev/video99", [](std::string& e) { return OpenCameraSource("/dev/video99", e); },
       no_such_file},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    std::string error;
    ::testing::internal::CaptureStderr();
    auto source = c.open(error);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(error, c.source + ": " + c.reason);
    EXPECT_EQ(logged, "") << "FFmpeg's own logging is silenced";
  }
}

// The grey scaler reads only the luma plane of a YUV frame; the grey must be what
// libswscale gives from the whole frame, at every size and range, also where the frame is
// already the size it lands at (70 x 250 pixels 100:21 wide fill the 4:3 area).
TEST(GreyScalerTest, GivesLibswscalesGreyOfTheWholeYuvFrame) {
  struct Size {
    int width, height;
    AVRational sample_aspect;
  };
  std::mt19937 random(7);
  for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12}) {
    for (const Size size : {Size{640, 480, {0, 1}}, Size{33, 17, {0, 1}}, Size{1280, 720, {0, 1}},
                            Size{70, 250, {100, 21}}}) {
      for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(format)) + " " + std::to_string(size.width) +
                     "x" + std::to_string(size.height) +
                     (range == AVCOL_RANGE_JPEG ? " full" : ""));
        ffmpeg::FramePtr frame(av_frame_alloc());
        frame->format = format;
        frame->width = size.width;
        frame->height = size.height;
        frame->color_range = range;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        for (int plane = 0; plane < 4 && frame->buf[plane]; ++plane) {
          for (std::size_t i = 0; i < frame->buf[plane]->size; ++i) {
            frame->buf[plane]->data[i] = static_cast<std::uint8_t>(random());
          }
        }
        std::vector<std::uint8_t> grey;
        ffmpeg::GreyScaler scaler;
        ASSERT_TRUE(scaler.Convert(*frame, size.sample_aspect, grey));

        const ffmpeg::PictureFit fit =
            ffmpeg::FitToPictureArea(size.width, size.height, size.sample_aspect);
        ffmpeg::ScalerPtr whole(sws_getContext(size.width, size.height, format, fit.width,
                                               fit.height, AV_PIX_FMT_GRAY8, SWS_AREA, nullptr,
                                               nullptr, nullptr));
        ASSERT_NE(whole, nullptr);
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(whole.get(), coefficients, range == AVCOL_RANGE_JPEG ? 1 : 0,
                                 coefficients, 1, 0, 1 << 16, 1 << 16);
        std::vector<std::uint8_t> scaled(static_cast<std::size_t>(128) * (fit.height + 1));
        std::uint8_t* const planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {128, 0, 0, 0};
        ASSERT_EQ(
            sws_scale(whole.get(), frame->data, frame->linesize, 0, size.height, planes, strides),
            fit.height);
        std::vector<std::uint8_t> expected(std::size_t{kPictureSamples * kPictureLines}, 0);
        for (int line = 0; line < fit.height; ++line) {
          std::copy_n(scaled.data() + line * 128, fit.width,
                      expected.data() + (fit.top + line) * kPictureSamples + fit.left);
        }
        EXPECT_EQ(grey, expected);
      }
    }
  }
}

}  // namespace
}  // namespace devices
