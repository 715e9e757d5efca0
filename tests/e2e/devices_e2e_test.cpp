// Whole programs on the devices that bring pictures in: still images and
// videos through the simulated digitiser, and a real port's ppdev traffic.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "devices/ppdev/ppdev_port.h"
#include "grabtext/grabtext_program.h"
#include "grabvga/grabvga_program.h"
#include "machine/port_trace.h"
#include "tests/support/media_files.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_build.h"
#include "tests/support/subprocess.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StillImage, GreyRampShowsThe13LevelsInOrderInGrabvga) {
  test_support::TempDir media;
  const fs::path ramp = media.path() / "ramp.png";
  ASSERT_EQ(test_support::WriteStill(ramp, "png", test_support::HorizontalRamp(320, 240)), "");
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("image:" + ramp.string());
  const fs::path dump = media.path() / "screen.bin";
  run.keys = "~12 dump:" + dump.string() + " Esc";  // the exit's mode set clears the screen
  test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
  ASSERT_EQ(runner.exit_code(), 0);
  const std::string screen = ReadFile(dump);
  ASSERT_EQ(screen.size(), 64000u);
  // Row r shows image line 4r in its even columns and line 4r + 1 in its odd ones.
  for (const int line : {8, 9, 120, 241}) {
    SCOPED_TRACE("image line " + std::to_string(line));
    const char* pixels = screen.data() + line / 4 * pc::kGraphicsWidth + line % 4;
    std::vector<std::uint8_t> shown;
    for (int j = 0; j < 70; ++j) shown.push_back(static_cast<std::uint8_t>(pixels[2 * j]));
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    EXPECT_EQ(std::set<std::uint8_t>(shown.begin(), shown.end()).size(), 13u);
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 12);
  }
}

TEST(StillImage, HalfWhiteHalfBlackShowsBlocksAndSpacesInGrabtext) {
  test_support::TempDir media;
  test_support::GreyImage image = test_support::FlatImage(320, 240, 0);
  std::fill_n(image.luma.begin(), 320 * 120, 255);  // the top half white
  const fs::path half = media.path() / "half.png";
  ASSERT_EQ(test_support::WriteStill(half, "png", image), "");
  test_support::ProgramRun run;
  run.ports[0] = test_support::Device("image:" + half.string());
  run.keys = "~12 Esc";
  test_support::ProgramRunner runner(std::move(run), GrabTextProgram);
  ASSERT_EQ(runner.exit_code(), 0);
  const std::uint8_t* text = runner.machine().Text();
  // Text rows 0..23 show picture lines 14, 24, ... 244 of 250: rows up to 10 are in the top
  // half, rows from 12 in the bottom half.
  for (int row = 0; row < 24; ++row) {
    if (row == 11) continue;  // the line at the edge
    SCOPED_TRACE("row " + std::to_string(row));
    for (int column = 0; column < 80; ++column) {
      const std::uint8_t* cell = text + 160 * row + 2 * column;
      if (row < 11) {
        EXPECT_EQ(cell[0], 219) << column;
        EXPECT_EQ(cell[1], 15) << column;
      } else {
        EXPECT_EQ(cell[0], ' ') << column;
        EXPECT_EQ(cell[1], 7) << column;
      }
    }
  }
}

// Under a limit on the process's memory (ulimit -v), from too little to start up to enough,
// opening a large picture or video either works or fails saying "out of memory": never
// "no picture in it", never FFmpeg's guess at what went wrong, never a crash.
TEST(UnderAMemoryLimit, ASourceOpensOrSaysOutOfMemory) {
  if (test_support::kSanitizedBuild) GTEST_SKIP() << "the sanitizers need their own address space";
  const std::string program = test_support::BuiltProgram("grabvga");
  test_support::TempDir dir;
  const fs::path image = dir.path() / "big.png";
  const fs::path video = dir.path() / "big.mkv";
  ASSERT_EQ(test_support::WriteStill(image, "png", test_support::HorizontalRamp(4000, 3000)), "");
  ASSERT_EQ(test_support::WriteVideo(
                video,
                {test_support::HorizontalRamp(1920, 1080), test_support::FlatImage(1920, 1080, 90)},
                5, "matroska", "mpeg4"),
            "");
  for (const std::string& device : {"image:" + image.string(), "video:" + video.string()}) {
    SCOPED_TRACE(device);
    int out_of_memory = 0;
    bool opened = false;
    for (rlim_t limit = 64 << 20; !opened && limit < (rlim_t{4} << 30); limit += 4 << 20) {
      SCOPED_TRACE(std::to_string(limit >> 20) + " MiB");
      test_support::ProcessOptions options;
      options.in_child = [limit] {
        const rlimit as{limit, limit};
        setrlimit(RLIMIT_AS, &as);
      };
      const auto result = test_support::RunProcess(
          {program, "--display=none", "--lpt1=" + device, "--keys=Esc"}, options);
      ASSERT_EQ(result.signal, 0) << result.err;
      opened = result.exit_code == 0;
      const std::string source_line = "grabvga: --lpt1: " + device + ": ";
      if (opened || !result.err.starts_with(source_line)) continue;  // not as far as the source
      const std::string reason = result.err.substr(source_line.size());
      if (reason.starts_with("cannot load")) continue;  // the loader could not map FFmpeg
      EXPECT_EQ(reason, "out of memory\n");
      ++out_of_memory;
    }
    EXPECT_TRUE(opened);
    EXPECT_GT(out_of_memory, 0) << "no limit fell between starting and opening";
  }
}

TEST(Video, PictureChangesFrameToFrameAndUnpacedRunsAgree) {
  test_support::TempDir media;
  std::vector<test_support::GreyImage> frames;
  for (const std::uint8_t level : {40, 100, 160, 220}) {
    frames.push_back(test_support::FlatImage(64, 48, level));
  }
  const fs::path clip = media.path() / "clip.mkv";
  ASSERT_EQ(test_support::WriteVideo(clip, frames, 5), "");
  std::vector<std::string> dumps;
  for (const char* name : {"a", "b"}) {
    test_support::ProgramRun run;
    run.ports[0] = test_support::Device("video:" + clip.string());
    const std::string prefix = (media.path() / name).string();
    // A frame lasts 200 ms; a capture cycle about 20 ms.
    run.keys = "~12 dump:" + prefix + "0.bin ~200ms ~8 dump:" + prefix +
               "1.bin ~200ms ~8 dump:" + prefix + "2.bin Esc";
    test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
    ASSERT_EQ(runner.exit_code(), 0);
    for (int i = 0; i < 3; ++i) dumps.push_back(ReadFile(prefix + std::to_string(i) + ".bin"));
  }
  ASSERT_EQ(dumps.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dumps[i].size(), 64000u);
    EXPECT_EQ(dumps[i], dumps[i + 3]) << "dump " << i << " differs between two runs";
  }
  EXPECT_NE(dumps[0], dumps[1]);
  EXPECT_NE(dumps[1], dumps[2]);
}

// A named pipe that someone writes to is read as it comes: video: as a live stream, which
// keeps its last picture once the writer is done, stream: to its end. Whether the writer is
// done before the device opens the pipe or not.
TEST(Pipe, WithAWriterIsReadAsItComes) {
  test_support::TempDir media;
  std::vector<test_support::GreyImage> frames;
  for (const std::uint8_t level : {40, 100, 160, 220}) {
    frames.push_back(test_support::FlatImage(64, 48, level));
  }
  ASSERT_EQ(test_support::WriteVideo(media.path() / "clip.mkv", frames, 5), "");
  std::ofstream(media.path() / "status.bin") << std::string(1000, '\x7f');
  for (const auto& [kind, file] : {std::pair{"video", "clip.mkv"}, {"stream", "status.bin"}}) {
    SCOPED_TRACE(kind);
    const fs::path pipe = media.path() / (std::string(kind) + ".pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // A reader of the test's own keeps what is written until the device reads it.
    const int keeper = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(keeper, 0);
    ASSERT_GE(writer, 0);
    std::thread writing([writer, bytes = ReadFile(media.path() / file)] {
      (void)!::write(writer, bytes.data(), bytes.size());
      ::close(writer);
    });
    {
      test_support::ProgramRun run;
      run.ports[0] = test_support::Device(std::string(kind) + ":" + pipe.string());
      run.keys = "~20 dump:" + (media.path() / "screen.bin").string() + " Esc";
      test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
      EXPECT_EQ(runner.exit_code(), 0);
      EXPECT_EQ(ReadFile(media.path() / "screen.bin").size(), 64000u);
    }
    writing.join();
    ::close(keeper);
  }
}

// ppdev calls answered by the simulated digitiser, on a clock of their own that moves one
// sample period per status read, as the machine's does; each call is logged as the port
// trace would log it for port 1.
class PatternBehindPpdev final : public devices::PpdevCalls {
 public:
  explicit PatternBehindPpdev(std::string* log)
      : log_(log), pattern_(test_support::Device("pattern")) {}
  int Open(const std::string&) override { return 3; }
  int Claim(int) override { return 0; }
  void Release(int) override {}
  void Close(int) override { EndReads(); }
  int WriteData(int, std::uint8_t value) override {
    return Out(0x378, value, pc::PortRegister::kData);
  }
  int WriteControl(int, std::uint8_t value) override {
    return Out(0x37A, value, pc::PortRegister::kControl);
  }
  int ReadData(int, std::uint8_t& value) override {
    value = pattern_->Read(pc::PortRegister::kData, now_);
    return 0;
  }
  int ReadControl(int, std::uint8_t& value) override {
    value = pattern_->Read(pc::PortRegister::kControl, now_);
    return 0;
  }
  int ReadStatus(int, std::uint8_t& value) override {
    ++reads_;
    value = pattern_->Read(pc::PortRegister::kStatus, now_);
    now_ += pc::kSamplePeriod;
    return 0;
  }
  int ReadStatusBlock(int, std::uint8_t* dest, std::size_t count) override {
    EndReads();
    *log_ += "ins 0379 " + std::to_string(count) + "\n";
    pattern_->ReadBlock(pc::PortRegister::kStatus, dest, count, now_);
    now_ += static_cast<pc::Ticks>(count) * pc::kSamplePeriod;
    return 0;
  }

 private:
  int Out(std::uint16_t port, std::uint8_t value, pc::PortRegister reg) {
    EndReads();
    char line[32];
    std::snprintf(line, sizeof line, "out %04X %02X\n", port, value);
    *log_ += line;
    pattern_->Write(reg, value, now_);
    return 0;
  }
  void EndReads() {
    if (reads_ > 0) *log_ += "in  0379 x" + std::to_string(reads_) + "\n";
    reads_ = 0;
  }

  std::string* log_;
  std::unique_ptr<devices::PortDevice> pattern_;
  pc::Ticks now_ = 0;
  std::uint64_t reads_ = 0;
};

TEST(RealPort, PpdevTrafficMatchesThePortTraceOfTheSimulatedDigitiser) {
  test_support::TempDir dir;
  const std::string keys = "~20 S ~3 x ~3 Esc";
  auto traced_run = [&](std::unique_ptr<devices::PortDevice> device, const fs::path& trace) {
    test_support::ProgramRun run;
    run.ports[0] = std::move(device);
    run.keys = keys;
    machine::MachineConfig config = test_support::RunConfig(std::move(run), dir.path(), nullptr);
    config.trace = std::make_unique<machine::PortTrace>(trace);
    machine::EmulatedPc machine(std::move(config));
    return machine.Run(GrabVgaProgram);
  };
  ASSERT_EQ(traced_run(test_support::Device("pattern"), dir.path() / "pattern.txt"), 0);

  std::string ppdev_log;
  std::string error;
  auto port = devices::OpenParport("/dev/parport0", error,
                                   std::make_unique<PatternBehindPpdev>(&ppdev_log));
  ASSERT_NE(port, nullptr) << error;
  ASSERT_EQ(traced_run(std::move(port), dir.path() / "ppdev.txt"), 0);  // closes the port

  const std::string pattern_trace = ReadFile(dir.path() / "pattern.txt");
  EXPECT_TRUE(pattern_trace.starts_with("out 037A 04\nout 0378 FF\nout 0378 7F\nin  0379 x"))
      << pattern_trace.substr(0, 200);
  EXPECT_NE(pattern_trace.find("ins 0379 20000\nout 0378 3F\n"), std::string::npos);
  EXPECT_EQ(ppdev_log, pattern_trace) << "what reached ppdev";
  EXPECT_EQ(ReadFile(dir.path() / "ppdev.txt"), pattern_trace) << "the machine's own trace";
}

}  // namespace
