// --record-stream's recorder: what it writes, where it stops, what it says
// when it cannot write, and what it refuses to write over.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

#include "app/stream_recording_file.h"
#include "devices/status_stream.h"
#include "devices/stream_recorder.h"
#include "tests/support/program_run.h"
#include "tests/support/reliability_mount.h"
#include "tests/support/subprocess.h"

namespace devices {
namespace {

using testing::HasSubstr;

class StreamRecorderTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }
  std::vector<std::uint8_t> Bytes(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::unique_ptr<app::StreamRecordingFile> Create(const std::string& name, std::uint64_t limit,
                                                   bool keep_earlier = true) {
    std::string error;
    auto recording = app::StreamRecordingFile::Create(Path(name), limit, keep_earlier, error);
    EXPECT_NE(recording, nullptr) << error;
    return recording;
  }
  static std::string Finish(app::StreamRecordingFile& file, bool expect_failed = false) {
    bool failed = !expect_failed;
    std::string line = file.Finish(failed);
    EXPECT_EQ(failed, expect_failed) << line;
    return line;
  }

  test_support::TempDir dir_;
};

TEST_F(StreamRecorderTest, RecordsEveryStatusReadInOrderAndPassesEverythingThrough) {
  auto file = Create("rec.bin", kDefaultRecordLimit);
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<std::uint8_t>(i * 7));
  RecordingPort port(std::make_unique<StatusStream>("stream:sent", sent), file->recording());
  EXPECT_EQ(port.Name(), "stream:sent");

  std::vector<std::uint8_t> seen;
  port.Write(PortRegister::kData, 0x3F, 0);
  EXPECT_EQ(port.Read(PortRegister::kData, 0), 0x3F);  // not a status read: not recorded
  for (int i = 0; i < 5; ++i) seen.push_back(port.Read(PortRegister::kStatus, 0));
  std::vector<std::uint8_t> block(2000);
  port.ReadBlock(PortRegister::kStatus, block.data(), block.size(), 0);
  seen.insert(seen.end(), block.begin(), block.end());
  port.ReadBlock(PortRegister::kControl, block.data(), 10, 0);
  EXPECT_EQ(Finish(*file), "");

  EXPECT_EQ(seen, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 2005));
  EXPECT_EQ(Bytes("rec.bin"), seen);
}

TEST_F(StreamRecorderTest, StopsAtTheLimitAndSaysSo) {
  const std::vector<std::uint8_t> bytes(100, 0x80);
  struct Case {
    std::uint64_t limit;
    std::size_t kept;
    bool says_stopped;
  };
  for (const Case c : {Case{250, 250, true}, Case{300, 300, false}, Case{0, 0, true}}) {
    SCOPED_TRACE(c.limit);
    auto file = Create("rec.bin", c.limit, false);
    for (int i = 0; i < 3; ++i) file->recording().Append(bytes.data(), bytes.size());
    const std::string line = Finish(*file);
    EXPECT_EQ(Bytes("rec.bin").size(), c.kept);
    if (c.says_stopped) {
      EXPECT_EQ(line, Path("rec.bin") + ": recording stopped at " + std::to_string(c.limit) +
                          " bytes (--record-stream-limit)");
    } else {
      EXPECT_EQ(line, "");
    }
  }
}

TEST_F(StreamRecorderTest, APathThatCannotBeWrittenSaysWhy) {
  std::string error;
  EXPECT_EQ(app::StreamRecordingFile::Create(Path("no/such/rec.bin"), 10, true, error), nullptr);
  EXPECT_EQ(error, Path("no/such/rec.bin") + ": No such file or directory");

  // A write that fails later (a full disk) ends the run at once, is said at the end, once,
  // fails the run and leaves the file that was there as it was.
  std::string skip;
  std::filesystem::create_directory(dir_.path() / "disk");
  auto disk = test_support::ScopedTmpfs::Mount(dir_.path() / "disk", 64 * 1024, false, skip);
  if (!disk) GTEST_SKIP() << skip;
  std::ofstream(Path("disk/rec.bin")) << "earlier";
  auto full = Create("disk/rec.bin", 1 << 24);
  ASSERT_NE(full, nullptr);
  const std::vector<std::uint8_t> bytes(3 << 20, 0x70);  // past the buffer: written at once
  EXPECT_THROW(full->recording().Append(bytes.data(), bytes.size()), StreamRecording::WriteError);
  full->recording().Append(bytes.data(), bytes.size());  // nothing more after the failure
  EXPECT_EQ(Finish(*full, true), Path("disk/rec.bin") + ": No space left on device");
  bool failed = true;
  EXPECT_EQ(full->Finish(failed), "");
  EXPECT_EQ(std::vector<std::uint8_t>(Bytes("disk/rec.bin")),
            std::vector<std::uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "disk"), {}), 1)
      << "no temporary file left";
}

// What may stand at PATH before the run: only a regular file is written over, and only once
// the recording is whole; it is kept as PATH.~N~ unless --backup=none.
TEST_F(StreamRecorderTest, WritesBesideThePathAndRefusesWhatIsNoRegularFile) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> plant;  // false: cannot be had here
    std::string refusal;                         // "" when the recording goes in
  };
  const Case cases[] = {
      {"Nothing", [](const fs::path&) { return true; }, ""},
      {"LinkToAFile",
       [](const fs::path& at) {
         std::ofstream(at.parent_path() / "victim") << "not yours";
         fs::create_symlink("victim", at);
         return true;
       },
       "not a regular file"},
      {"DanglingLink",
       [](const fs::path& at) {
         fs::create_symlink("nowhere", at);
         return true;
       },
       "not a regular file"},
      {"Fifo", [](const fs::path& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "not a regular file"},
      {"Directory", [](const fs::path& at) { return fs::create_directory(at); },
       "not a regular file"},
      {"DeviceNode",
       [](const fs::path& at) { return ::mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir dir;
    const fs::path path = dir.path() / "rec.bin";
    if (!c.plant(path)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": cannot be made here (needs root)\n";
      continue;
    }
    std::string error;
    auto file = app::StreamRecordingFile::Create(path.string(), 100, true, error);
    if (!c.refusal.empty()) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(error, path.string() + ": " + c.refusal);
      if (fs::exists(dir.path() / "victim")) {
        std::ifstream in(dir.path() / "victim");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not yours");
      }
      continue;
    }
    ASSERT_NE(file, nullptr) << error;
    const std::vector<std::uint8_t> bytes(10, 0x41);
    file->recording().Append(bytes.data(), bytes.size());
    EXPECT_EQ(Finish(*file), "");
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "AAAAAAAAAA");
  }
}

TEST_F(StreamRecorderTest, AnEarlierRecordingIsKeptUnlessBackupsAreOff) {
  std::ofstream(Path("rec.bin")) << "first";
  const std::vector<std::uint8_t> bytes(4, 0x42);
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    auto file = Create("rec.bin", 100, keep);
    file->recording().Append(bytes.data(), bytes.size());
    file->recording().Finish();  // written out, not yet renamed in
    EXPECT_EQ(Bytes("rec.bin").size(), keep ? 5u : 4u) << "the path holds the earlier file";
    EXPECT_EQ(Finish(*file), "");
    EXPECT_EQ(Bytes("rec.bin"), bytes);
  }
  std::ifstream kept(Path("rec.bin.~1~"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "first");
  EXPECT_FALSE(std::filesystem::exists(Path("rec.bin.~2~")));
}

// A run ended by a break signal (exit 255), or at once by a signal that ends the process,
// still renames its recording and its trace in, keeping what was there. At once, they hold
// what had been written out of their buffers: here nothing yet.
TEST_F(StreamRecorderTest, ASignalEndsTheRunWithTheRecordingAndTheTraceInPlace) {
  const std::string grabvga = test_support::BuiltProgram("grabvga");
  if (!std::filesystem::exists(grabvga)) GTEST_SKIP() << grabvga << " is not built";
  struct Case {
    int signal;
    int exit_code;  // -1: ended by the signal
    int ending_signal;
    bool written_out;  // the buffers were written out at the end
  };
  for (const Case c : {Case{SIGTERM, 255, 0, true}, Case{SIGUSR1, -1, SIGUSR1, false},
                       Case{SIGABRT, -1, SIGABRT, false}}) {
    SCOPED_TRACE(c.signal);
    test_support::TempDir dir;
    const auto at = [&](const char* name) { return (dir.path() / name).string(); };
    std::ofstream(at("rec.bin")) << "earlier";
    std::ofstream(at("trace.txt")) << "earlier";
    test_support::ProcessOptions options;
    options.work_dir = dir.path().string();
    options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
    options.send_signal = c.signal;
    options.signal_after_file = at("running.txt");
    options.signal_after = std::chrono::milliseconds(100);
    options.in_child = [] {
      const rlimit no_core{0, 0};  // a crash leaves no core file in the directory
      ::setrlimit(RLIMIT_CORE, &no_core);
    };
    const auto run = test_support::RunProcess(
        {grabvga, "--display=none", "--record-stream=rec.bin", "--trace-ports=trace.txt",
         "--keys=~20 text:running.txt ~100000000"},
        options);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_EQ(run.signal, c.ending_signal);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::filesystem::file_size(at("rec.bin")) > 10000u, c.written_out);
    EXPECT_EQ(std::filesystem::file_size(at("trace.txt")) > 100u, c.written_out);
    EXPECT_EQ(std::filesystem::file_size(at("rec.bin.~1~")), 7u);
    EXPECT_EQ(std::filesystem::file_size(at("trace.txt.~1~")), 7u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 5)
        << "no temporary file left";
  }
}

}  // namespace
}  // namespace devices
