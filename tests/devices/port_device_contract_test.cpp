// The contract every printer-port device keeps, whatever is behind it: the data
// and control registers read back what was written, a block of status reads
// equals the same reads one at a time (across a field boundary too), and the
// device is named as it was opened. A new device joins by a row in kDevices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "devices/device_table.h"
#include "devices/ppdev/ppdev_port.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/media_files.h"
#include "tests/support/program_run.h"

namespace {

namespace fs = std::filesystem;
using devices::PortDevice;
using devices::PortRegister;
using pc::kSamplePeriod;
using pc::Ticks;

// A ppdev stand-in that behaves as a port's registers do: data and control are latches,
// and status follows the pin levels, here a fixed run that changes on every read.
class LatchingPpdev final : public devices::PpdevCalls {
 public:
  int Open(const std::string&) override { return 3; }
  int Claim(int) override { return 0; }
  void Release(int) override {}
  void Close(int) override {}
  int WriteData(int, std::uint8_t value) override { return Set(data_, value); }
  int WriteControl(int, std::uint8_t value) override { return Set(control_, value); }
  int ReadData(int, std::uint8_t& value) override { return Set(value, data_); }
  int ReadControl(int, std::uint8_t& value) override { return Set(value, control_); }
  int ReadStatus(int, std::uint8_t& value) override {
    return Set(value, static_cast<std::uint8_t>(reads_++ * 37));
  }
  int ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) ReadStatus(fd, dest[i]);
    return 0;
  }

 private:
  static int Set(std::uint8_t& to, std::uint8_t value) {
    to = value;
    return 0;
  }
  std::uint8_t data_ = 0, control_ = 0;
  unsigned reads_ = 0;
};

fs::path MediaPath() {
  return fs::path(testing::TempDir()) / ("port_contract_" + std::to_string(getpid()));
}

// Files the devices read, made once for the whole suite and removed at its end.
const fs::path& MediaDir() {
  static const fs::path dir = [] {
    fs::path d = MediaPath();
    fs::create_directories(d);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(MediaPath(), ignored);
    });
    std::ofstream stream(d / "status.bin", std::ios::binary);
    for (int i = 0; i < 5000; ++i) stream.put(static_cast<char>(i * 7 + i / 13));
    const std::string error =
        test_support::WriteStill(d / "ramp.png", "png", test_support::HorizontalRamp(64, 48));
    EXPECT_EQ(error, "");
    return d;
  }();
  return dir;
}

struct DeviceKind {
  std::string label;  // names the test case
  // Makes a fresh device, and the name it should give.
  std::function<std::unique_ptr<PortDevice>(std::string& expected_name)> make;
};

std::unique_ptr<PortDevice> Opened(const std::string& device, std::string& expected_name) {
  expected_name = device;
  devices::OpenedDevice opened = devices::OpenDevice(device, {.paced = false});
  EXPECT_EQ(opened.error, "") << device;
  return std::move(opened.device);
}

const DeviceKind kDevices[] = {
    {"None", [](std::string& name) { return Opened("none", name); }},
    {"Pattern", [](std::string& name) { return Opened("pattern", name); }},
    {"Image",
     [](std::string& name) { return Opened("image:" + (MediaDir() / "ramp.png").string(), name); }},
    {"Stream",
     [](std::string& name) {
       return Opened("stream:" + (MediaDir() / "status.bin").string(), name);
     }},
    {"PpdevBehindAFake",
     [](std::string& name) {
       name = "parport:/dev/parport7";
       std::string error;
       auto port = devices::OpenParport("/dev/parport7", error, std::make_unique<LatchingPpdev>());
       EXPECT_EQ(error, "");
       return port;
     }},
    {"TestFake",
     [](std::string& name) {
       name = "fake-field";
       return std::make_unique<test_support::FieldDevice>(
           [](int line, int sample) { return static_cast<std::uint8_t>((line + sample) % 13); });
     }},
};

void PrintTo(const DeviceKind& kind, std::ostream* out) {
  *out << kind.label;
}

class PortDeviceContract : public testing::TestWithParam<DeviceKind> {
 protected:
  std::unique_ptr<PortDevice> Make() {
    std::string name;
    auto device = GetParam().make(name);
    expected_name_ = name;
    return device;
  }
  std::string expected_name_;
};

TEST_P(PortDeviceContract, IsNamedAsItWasOpened) {
  auto device = Make();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Name(), expected_name_);
}

TEST_P(PortDeviceContract, DataAndControlReadBackWhatWasWritten) {
  auto device = Make();
  ASSERT_NE(device, nullptr);
  for (const std::uint8_t value : {0x00, 0x40, 0x80, 0xC0, 0x5A, 0xFF}) {
    device->Write(PortRegister::kData, value, 1000);
    device->Write(PortRegister::kControl, static_cast<std::uint8_t>(value ^ 0x0F), 1001);
    EXPECT_EQ(device->Read(PortRegister::kData, 1002), value);
    EXPECT_EQ(device->Read(PortRegister::kControl, 1003), value ^ 0x0F);
  }
}

// A capture's block of 20 000 reads, starting 5 000 samples before the second field, in
// each of the four phases that the data register selects.
TEST_P(PortDeviceContract, ABlockReadEqualsTheSameReadsOneByOne) {
  constexpr std::size_t kCount = 20'000;
  const Ticks field_boundary = 20 * pc::kTicksPerMs + 100 * kSamplePeriod;
  const Ticks start = field_boundary - 5'000 * kSamplePeriod;
  for (const std::uint8_t phase : {0x00, 0x40, 0x80, 0xC0}) {
    SCOPED_TRACE("phase " + std::to_string(phase >> 6));
    auto by_block = Make();
    auto one_by_one = Make();
    ASSERT_NE(by_block, nullptr);
    ASSERT_NE(one_by_one, nullptr);
    by_block->Write(PortRegister::kData, phase, start - kSamplePeriod);
    one_by_one->Write(PortRegister::kData, phase, start - kSamplePeriod);

    std::vector<std::uint8_t> block(kCount), single(kCount);
    by_block->ReadBlock(PortRegister::kStatus, block.data(), kCount, start);
    for (std::size_t i = 0; i < kCount; ++i) {
      single[i] =
          one_by_one->Read(PortRegister::kStatus, start + static_cast<Ticks>(i) * kSamplePeriod);
    }
    std::size_t first_difference = 0;
    while (first_difference < kCount && block[first_difference] == single[first_difference]) {
      ++first_difference;
    }
    EXPECT_EQ(first_difference, kCount) << "first read that differs";
    // The reads must show something, or the comparison proves nothing.
    if (GetParam().label != "None") {
      EXPECT_NE(std::count(block.begin(), block.end(), block[0]), static_cast<long>(kCount));
    }
  }
}

// Status reads as the machine makes them, from the run the last one gave while it lasts,
// give what the same reads one by one give: over a field boundary, and after a phase write
// in the middle of a run.
TEST_P(PortDeviceContract, StatusRunsGiveWhatTheReadsGive) {
  constexpr std::size_t kCount = 30'000;
  const Ticks start = 20 * pc::kTicksPerMs + 100 * kSamplePeriod - 10'000 * kSamplePeriod;
  auto by_run = Make();
  auto one_by_one = Make();
  ASSERT_NE(by_run, nullptr);
  ASSERT_NE(one_by_one, nullptr);
  PortDevice::StatusRun run;
  bool gives_runs = true;
  for (std::size_t i = 0; i < kCount; ++i) {
    const Ticks now = start + static_cast<Ticks>(i) * kSamplePeriod;
    if (i % 7'000 == 0) {
      const auto phase = static_cast<std::uint8_t>(i / 7'000 << 6);
      by_run->Write(PortRegister::kData, phase, now);
      one_by_one->Write(PortRegister::kData, phase, now);
      run = {};
    }
    std::uint8_t from_run;
    if (run.Holds(now)) {
      from_run = run.At(now);
    } else {
      run = gives_runs ? by_run->StatusRunAt(now) : PortDevice::StatusRun{};
      gives_runs = run.samples != nullptr;
      from_run = gives_runs ? run.At(now) : by_run->Read(PortRegister::kStatus, now);
    }
    ASSERT_EQ(from_run, one_by_one->Read(PortRegister::kStatus, now)) << "read " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, PortDeviceContract, testing::ValuesIn(kDevices),
                         [](const testing::TestParamInfo<DeviceKind>& info) {
                           return info.param.label;
                         });

}  // namespace
