// --record-stream's recorder: what it writes, where it stops, and what it says
// when it cannot write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "devices/status_stream.h"
#include "devices/stream_recorder.h"
#include "tests/support/program_run.h"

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
  std::unique_ptr<StreamRecording> Create(const std::string& name, std::uint64_t limit) {
    std::string error;
    auto recording = StreamRecording::Create(Path(name), limit, error);
    EXPECT_NE(recording, nullptr) << error;
    return recording;
  }

  test_support::TempDir dir_;
};

TEST_F(StreamRecorderTest, RecordsEveryStatusReadInOrderAndPassesEverythingThrough) {
  auto recording = Create("rec.bin", kDefaultRecordLimit);
  std::vector<std::uint8_t> sent;
  for (int i = 0; i < 3000; ++i) sent.push_back(static_cast<std::uint8_t>(i * 7));
  RecordingPort port(std::make_unique<StatusStream>("stream:sent", sent), *recording);
  EXPECT_EQ(port.Name(), "stream:sent");

  std::vector<std::uint8_t> seen;
  port.Write(PortRegister::kData, 0x3F, 0);
  EXPECT_EQ(port.Read(PortRegister::kData, 0), 0x3F);  // not a status read: not recorded
  for (int i = 0; i < 5; ++i) seen.push_back(port.Read(PortRegister::kStatus, 0));
  std::vector<std::uint8_t> block(2000);
  port.ReadBlock(PortRegister::kStatus, block.data(), block.size(), 0);
  seen.insert(seen.end(), block.begin(), block.end());
  port.ReadBlock(PortRegister::kControl, block.data(), 10, 0);
  EXPECT_EQ(recording->Finish(), "");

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
    auto recording = Create("rec.bin", c.limit);
    for (int i = 0; i < 3; ++i) recording->Append(bytes.data(), bytes.size());
    const std::string line = recording->Finish();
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
  EXPECT_EQ(StreamRecording::Create(Path("no/such/rec.bin"), 10, error), nullptr);
  EXPECT_EQ(error, Path("no/such/rec.bin") + ": No such file or directory");

  // A write that fails later is said at the end, once.
  std::unique_ptr<StreamRecording> full = StreamRecording::Create("/dev/full", 1 << 24, error);
  ASSERT_NE(full, nullptr) << error;
  const std::vector<std::uint8_t> bytes(3 << 20, 0x70);  // past the buffer: written at once
  full->Append(bytes.data(), bytes.size());
  EXPECT_EQ(full->Finish(), "/dev/full: No space left on device");
  EXPECT_EQ(full->Finish(), "");
}

}  // namespace
}  // namespace devices
