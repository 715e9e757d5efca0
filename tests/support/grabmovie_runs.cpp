#include "tests/support/grabmovie_runs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "devices/device_table.h"
#include "grabmovie/grabmovie_main.h"
#include "grabvga/grabvga_program.h"
#include "movie/movie_format.h"
#include "tests/support/program_run.h"
#include "tests/support/subprocess.h"

namespace grabmovie_test {
namespace fs = std::filesystem;

ToolRun RunTool(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  grabmovie::ToolIo io{out, err, false};
  ToolRun run;
  run.code = grabmovie::GrabMovieMain(args, io);
  run.out = out.str();
  run.err = err.str();
  return run;
}

ToolRun RunRefused(const std::vector<std::string>& args) {
  std::string joined;
  for (const auto& a : args) joined += a + " ";
  SCOPED_TRACE(joined);
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.code, 2);
  EXPECT_TRUE(run.err.starts_with("grabmovie: ")) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  return run;
}

Bytes MovieBytes(std::uint16_t last_frame, std::uint16_t frame_bytes, std::uint16_t row_bytes,
                 const Bytes& body) {
  const movie::HeaderBytes header = movie::EncodeHeader({last_frame, frame_bytes, row_bytes});
  Bytes bytes(header.size() + body.size());
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(body.begin(), body.end(), bytes.begin() + header.size());
  return bytes;
}

Bytes FrameRecords(std::size_t frames, std::size_t frame_bytes) {
  Bytes bytes;
  bytes.reserve(frames * frame_bytes);
  for (std::size_t k = 0; k < frames; ++k) {
    for (std::size_t i = 0; i < frame_bytes; ++i) {
      bytes.push_back(static_cast<std::uint8_t>((i * 7 + i / 140 * 3 + k * 5) % 13));
    }
  }
  return bytes;
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out) << path;
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::unique_ptr<devices::PortDevice> Device(const std::string& device) {
  devices::OpenedDevice opened = devices::OpenDevice(device, {.paced = false});
  EXPECT_TRUE(opened.error.empty()) << opened.error;
  return std::move(opened.device);
}

}  // namespace

Played PlayedScreens(const Bytes& movie) {
  const movie::MovieHeader header =
      movie::DecodeHeader({movie[0], movie[1], movie[2], movie[3], movie[4], movie[5]});
  const std::uint32_t frames = movie::HeaderFrames(header);
  test_support::TempDir dumps;
  // The player tests for a key after drawing each frame: one dump there, one frame apart.
  std::string keys = "0";
  for (std::uint32_t k = 0; k < frames; ++k) {
    keys += " dump:" + (dumps.path() / std::to_string(k)).string() + " ~1";
  }
  test_support::ProgramRun run;
  run.ports[0] = Device("pattern");
  run.keys = keys;
  // Stopped by the machine, not by a key: the screen stays in mode 13h with its colours.
  run.stop_after_idle_key_tests = 2;
  run.prepare = [&](machine::EmulatedPc&, const fs::path& dir) {
    WriteBytes(dir / "QUIB0.MOV", movie);
  };
  test_support::ProgramRunner runner(std::move(run), GrabVgaProgram);
  EXPECT_EQ(runner.exit_code(), machine::kStoppedExitCode) << runner.messages();
  Played played;
  played.palette = runner.machine().Snapshot().palette;
  for (std::uint32_t k = 0; k < frames; ++k) {
    const Bytes dump = ReadBytes(dumps.path() / std::to_string(k));
    EXPECT_EQ(dump.size(), pc::kGraphicsScreenBytes) << "frame " << k;
    Screen screen{};
    std::copy_n(dump.begin(), std::min(dump.size(), screen.size()), screen.begin());
    played.screens.push_back(screen);
  }
  return played;
}

Bytes RecordWithGrabVga(const std::string& device, unsigned captures) {
  test_support::TempDir dir;
  test_support::ProcessOptions options;
  options.work_dir = dir.path().string();
  // 'M' is taken at the key test after the first capture; each capture after it passes one
  // key test, and the key test after the last one takes Escape.
  const auto result = test_support::RunProcess(
      {test_support::BuiltProgram("grabvga"), "--display=none", "--unpaced", "--lpt1=" + device,
       "--keys=M ~" + std::to_string(captures - 1) + " Esc"},
      options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  return ReadBytes(dir.path() / "QUIB0.MOV");
}

LoopbackListener::LoopbackListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  EXPECT_GE(fd_, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd_, 8), 0);
  EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
  port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackListener::Connected() {
  const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  ::close(connection);
  return true;
}

}  // namespace grabmovie_test
