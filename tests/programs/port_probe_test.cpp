// --probe on an unpaced machine: the verdict and the rates it gives for each
// kind of signal, the port it picks and sets up as the programs do, and its
// two reports.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "app/port_probe.h"
#include "devices/pattern_source.h"
#include "devices/simulated_digitiser.h"
#include "devices/status_stream.h"
#include "devices/stream_recorder.h"
#include "tests/support/fake_field_device.h"
#include "tests/support/program_run.h"

namespace app {

using machine::MachineConfig;
using pc::PortRegister;
using pc::Ticks;

namespace {

using testing::HasSubstr;

constexpr double kPalReadsPerSecond = 78.0 / 64e-6;

// An unpaced machine with `device` on port `on_port` (1 to 4).
MachineConfig Unpaced(std::unique_ptr<devices::PortDevice> device, int on_port = 1,
                      const std::string& keys = "") {
  MachineConfig config;
  config.paced = false;
  config.ports[static_cast<std::size_t>(on_port - 1)] = std::move(device);
  config.keys = test_support::Keys(keys);
  return config;
}

// The probe of port `port_name` on such a machine.
PortProbe Probe(std::unique_ptr<devices::PortDevice> device, const std::string& port_name = "",
                int on_port = 1, const std::string& keys = "") {
  std::ostringstream messages;
  MachineConfig config = Unpaced(std::move(device), on_port, keys);
  config.messages = &messages;
  machine::EmulatedPc machine(std::move(config));
  return ProbePort(machine, port_name);
}

// The pattern through a port whose reads come `reads_per_line` to a 64 us line instead of
// the 78 the programs are timed for.
class PortOfAnotherSpeed final : public devices::PortDevice {
 public:
  explicit PortOfAnotherSpeed(int reads_per_line) : reads_per_line_(reads_per_line) {}
  std::string Name() const override { return "slower"; }
  std::uint8_t Read(PortRegister reg, Ticks now) override {
    return pattern_.Read(reg, now * kExpectedReadsPerLine / reads_per_line_);
  }
  void Write(PortRegister reg, std::uint8_t value, Ticks now) override {
    pattern_.Write(reg, value, now);
  }

 private:
  int reads_per_line_;
  devices::SimulatedDigitiser pattern_{"pattern", std::make_unique<devices::PatternSource>()};
};

// What a probe of `device` read, recorded as --record-stream does and opened as stream:.
std::unique_ptr<devices::PortDevice> RecordedProbe(std::unique_ptr<devices::PortDevice> device) {
  const test_support::TempDir dir;
  const std::string path = (dir.path() / "probe.bin").string();
  std::string error;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  EXPECT_GE(fd, 0) << path;
  if (fd < 0) return nullptr;
  devices::StreamRecording recording(path, fd, devices::kDefaultRecordLimit);
  Probe(std::make_unique<devices::RecordingPort>(std::move(device), recording));
  EXPECT_EQ(recording.Finish(), "");
  ::close(fd);
  auto stream = devices::OpenStatusStream(path, error);
  EXPECT_NE(stream, nullptr) << error;
  return stream;
}

// Picture samples of every level in turn, and never a sync.
std::unique_ptr<devices::PortDevice> StreamWithoutSync() {
  std::vector<std::uint8_t> bytes;
  for (unsigned i = 0; i < 1000; ++i) bytes.push_back(pc::PictureSample(i / 7 % 4));
  return std::make_unique<devices::StatusStream>("stream:nosync.bin", std::move(bytes));
}

TEST(PortProbe, MeasuresTheSignalOfEachKindOfDevice) {
  struct Case {
    std::string name;
    std::unique_ptr<devices::PortDevice> device;
    std::string verdict;
    double reads_per_line;  // 0: none measured
    double field_rate;      // 0: none measured
  };
  Case cases[] = {
      {"pattern", test_support::Device("pattern"), "looks right", 78, 50},
      {"none", test_support::Device("none"), "no signal: the status never changes", 0, 0},
      {"a stream without syncs", StreamWithoutSync(), "signal without sync", 0, 0},
      {"a slower port", std::make_unique<PortOfAnotherSpeed>(61),
       "PAL signal, 63.9 fields/s, 61 reads a line: the picture will be about 22 % narrower "
       "than intended",
       61, kPalReadsPerSecond / (61 * 312.5)},
      // Replayed at the machine's own read rate, the recording's 61 reads a line make lines
      // and fields shorter in machine time.
      {"a recording of a slower port", RecordedProbe(std::make_unique<PortOfAnotherSpeed>(61)),
       "PAL signal, 63.9 fields/s, 61 reads a line: the picture will be about 22 % narrower "
       "than intended",
       61, kPalReadsPerSecond / (61 * 312.5)},
      {"a recording of a faster port", RecordedProbe(std::make_unique<PortOfAnotherSpeed>(90)),
       "PAL signal, 43.3 fields/s, 90 reads a line: the picture will be about 15 % wider than "
       "intended, its right part cut off",
       90, kPalReadsPerSecond / (90 * 312.5)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortProbe probe = Probe(std::move(c.device));
    EXPECT_EQ(probe.exit_code, 0);
    EXPECT_TRUE(probe.present);
    EXPECT_EQ(probe.Verdict(), c.verdict);
    // The machine's own read rate, whatever the device: a read is one sample period.
    EXPECT_EQ(probe.machine_time, kProbeTime);
    EXPECT_EQ(probe.reads, static_cast<std::uint64_t>(kProbeTime / pc::kSamplePeriod));
    EXPECT_DOUBLE_EQ(probe.ReadsPerSecond(), kPalReadsPerSecond);
    EXPECT_DOUBLE_EQ(probe.ReadsPer64us(), 78);
    EXPECT_EQ(probe.levels[0] + probe.levels[1] + probe.levels[2] + probe.levels[3], probe.reads);
    if (c.reads_per_line == 0) {
      EXPECT_EQ(probe.reads_per_line, std::nullopt);
      EXPECT_EQ(probe.FieldRate(), std::nullopt);
      EXPECT_EQ(probe.line_syncs + probe.vertical_syncs, 0u);
      continue;
    }
    ASSERT_TRUE(probe.reads_per_line && probe.FieldRate());
    EXPECT_NEAR(*probe.reads_per_line, c.reads_per_line, 0.05);
    EXPECT_NEAR(*probe.FieldRate(), c.field_rate, 0.05);
    EXPECT_NEAR(*probe.LinesPerField(), 312.5, 0.5);
    // About 100 fields in 2 s of PAL; fewer or more lines as the recording's are longer.
    EXPECT_NEAR(static_cast<double>(probe.vertical_syncs), 2 * c.field_rate, 1.5);
    EXPECT_GT(probe.sync_reads, 0u);
  }
}

// A field as broadcast PAL sends it, at the programs' 78 reads a line: five equalising
// pulses (3 sync reads each half line), five broad pulses (33 of each half line), five
// more equalising pulses, then `lines` lines that start with a 6-read line sync; every
// `stretched`th line's sync (0: none) is 15 reads, two and a half usual ones. 305 lines
// make PAL's 312.5 a field. The stream starts `start` reads into the field.
std::unique_ptr<devices::PortDevice> BroadcastField(int lines, std::size_t start,
                                                    int stretched = 0) {
  constexpr std::size_t kHalfLine = 39;
  std::vector<std::uint8_t> field;
  const auto add = [&field](std::size_t syncs, std::size_t reads) {
    field.insert(field.end(), syncs, pc::kSyncBit);
    field.insert(field.end(), reads - syncs, pc::PictureSample(2));
  };
  for (int pulse = 0; pulse < 15; ++pulse) add(pulse / 5 == 1 ? 33 : 3, kHalfLine);
  for (int line = 0; line < lines; ++line) {
    add(stretched != 0 && line % stretched == 0 ? 15 : 6, 2 * kHalfLine);
  }
  std::rotate(field.begin(), field.begin() + static_cast<std::ptrdiff_t>(start), field.end());
  return std::make_unique<devices::StatusStream>("stream:field.bin", std::move(field));
}

TEST(PortProbe, CountsTheSyncsOfBroadcastPalWhereverTheReadsStart) {
  constexpr std::size_t kFirstLine = 15 * 39;  // where the lines start in the field
  struct Case {
    std::string name;
    std::unique_ptr<devices::PortDevice> device;
    std::uint64_t line_syncs;  // in 2 s, 100 fields: 305 lines and 10 equalising pulses each
  };
  Case cases[] = {
      // The run the reads start in, and the one they end in, have no true length.
      {"inside a line sync", BroadcastField(305, kFirstLine + 2), 100 * 315 - 1},
      // The first whole run is the field's first broad pulse: a vertical sync.
      {"just before the broad pulses", BroadcastField(305, 5 * 39 - 1), 100 * 315},
      {"with every fourth line sync 15 reads long", BroadcastField(305, 5 * 39 - 1, 4), 100 * 315},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PortProbe probe = Probe(std::move(c.device));
    EXPECT_EQ(probe.vertical_syncs, 100u);
    EXPECT_EQ(probe.line_syncs, c.line_syncs);
    // The equalising pulses' half-line spacings are not lines.
    ASSERT_TRUE(probe.reads_per_line && probe.LinesPerField());
    EXPECT_DOUBLE_EQ(*probe.reads_per_line, 78);
    EXPECT_DOUBLE_EQ(*probe.LinesPerField(), 312.5);
    EXPECT_EQ(probe.Verdict(), "looks right");
  }
}

TEST(PortProbe, AFieldFarFromPalsLinesIsSyncButNotPal) {
  const std::pair<int, std::string> cases[] = {
      {255, "sync, but not a PAL field: 262.5 lines a field where PAL has 312.5"},
      {385, "sync, but not a PAL field: 392.5 lines a field where PAL has 312.5"},
  };
  for (const auto& [lines, verdict] : cases) {
    SCOPED_TRACE(lines);
    EXPECT_EQ(Probe(BroadcastField(lines, 0)).Verdict(), verdict);
  }
}

TEST(PortProbe, PatternFieldsAndLinesAreThoseOfPal) {
  const PortProbe probe = Probe(test_support::Device("pattern"));
  EXPECT_EQ(probe.vertical_syncs, 100u);
  // 308 line syncs a field: the first line's sync runs on from the vertical sync.
  EXPECT_EQ(probe.line_syncs, 100u * 308);
  EXPECT_DOUBLE_EQ(*probe.LineRate(), 15625);
  EXPECT_DOUBLE_EQ(*probe.FieldRate(), 50);
}

TEST(PortProbe, SetsUpThePortTheArgumentChoosesAsTheProgramsDo) {
  auto field = std::make_unique<test_support::FieldDevice>([](int, int) { return 6; });
  test_support::FieldDevice* device = field.get();
  machine::EmulatedPc machine(Unpaced(std::move(field), 3));
  const PortProbe probe = ProbePort(machine, "3x");
  EXPECT_EQ(probe.port, 3);
  EXPECT_EQ(probe.Verdict(), "looks right");
  using R = PortRegister;
  EXPECT_EQ(device->writes,
            (std::vector<std::pair<R, std::uint8_t>>{{R::kControl, pc::kControlAtSetup},
                                                     {R::kData, pc::kDataAtSetup},
                                                     {R::kData, pc::kDataIdle}}));
}

TEST(PortProbe, APortNotFittedIsReportedAndEndsWithExitCode1) {
  const PortProbe probe = Probe(test_support::Device("pattern"), "2");
  EXPECT_EQ(probe.port, 2);
  EXPECT_FALSE(probe.present);
  EXPECT_EQ(probe.exit_code, 1);
  EXPECT_EQ(probe.reads, 0u);
  EXPECT_EQ(probe.Verdict(), "Printer port 2 not present");
  EXPECT_EQ(ProbeJson(probe),
            "{\"port\":2,\"device\":\"\",\"present\":false,\"verdict\":\"Printer port 2 not "
            "present\"}\n");
}

TEST(PortProbe, ABreakEndsItWithWhatWasRead) {
  const PortProbe probe = Probe(test_support::Device("pattern"), "", 1, "Ctrl+Break");
  EXPECT_EQ(probe.exit_code, 255);
  EXPECT_GT(probe.reads, 0u);
  EXPECT_LT(probe.machine_time, kProbeTime);
  EXPECT_EQ(probe.machine_time, static_cast<Ticks>(probe.reads) * pc::kSamplePeriod);
}

TEST(PortProbe, ReportsAsTextAndAsOneJsonObject) {
  PortProbe probe = Probe(test_support::Device("pattern"));
  probe.device = "stream:\"odd\\name\".bin";
  const std::string text = ProbeText(probe);
  EXPECT_THAT(text, HasSubstr("port 1: stream:\"odd\\name\".bin, 2.000 s of machine time\n"));
  EXPECT_THAT(text, HasSubstr("status reads: 2437500, 1218750 a second, 78.0 a 64 µs line"));
  EXPECT_THAT(text, HasSubstr("vertical syncs: 100 (50.0 fields a second, 312.5 lines a field)"));
  EXPECT_THAT(text, HasSubstr("line syncs: 30800 (15625 lines a second, 78.0 reads a line)"));
  EXPECT_TRUE(text.ends_with("\nverdict: looks right\n")) << text;

  const std::string json = ProbeJson(probe);
  EXPECT_TRUE(json.starts_with("{\"port\":1,\"device\":\"stream:\\\"odd\\\\name\\\".bin\","))
      << json;
  EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
  EXPECT_THAT(json, HasSubstr(",\"reads\":2437500,\"reads_per_second\":1218750.0,"));
  EXPECT_THAT(json, HasSubstr(",\"reads_per_line\":78.000,"));
  EXPECT_THAT(json, HasSubstr(",\"field_rate\":50.000,"));
  EXPECT_TRUE(json.ends_with(",\"verdict\":\"looks right\"}\n")) << json;

  const std::string silent = ProbeJson(Probe(test_support::Device("none")));
  EXPECT_THAT(silent, HasSubstr(",\"reads_per_line\":null,"));
  EXPECT_THAT(silent, HasSubstr(",\"levels\":[0,0,0,2437500],\"sync_reads\":0,"));
}

}  // namespace
}  // namespace app
