// The paths to real hardware without the hardware: `timed:`, a port on the host's clock
// (stepped here by a fake clock), and `ioport:` over fake port instructions.
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include "devices/ioport/ioport_port.h"
#include "devices/port_device.h"
#include "devices/realtime.h"
#include "devices/sampled_port.h"
#include "devices/timed_port.h"

namespace devices {
namespace {

// A signal that answers each status read with its time's sample number in the line, and
// keeps every access's time.
class LineSignal final : public PortDevice {
 public:
  std::string Name() const override { return "line"; }
  std::uint8_t Read(PortRegister, Ticks now) override {
    times.push_back(now);
    if (during_read) during_read(times.size());
    return static_cast<std::uint8_t>(now / pc::kSamplePeriod % 78);
  }
  void Write(PortRegister, std::uint8_t value, Ticks now) override {
    times.push_back(now);
    written.push_back(value);
  }
  std::vector<Ticks> times;
  std::vector<std::uint8_t> written;
  std::function<void(std::size_t accesses)> during_read;  // the signal's own work
};

// A host clock that only moves when waited on, or by `Skip`.
struct SteppedClock {
  std::int64_t now = 1'000'000;
  HostClock Clock() {
    return {[this] { return now; }, [this](std::int64_t until) { now = std::max(now, until); }};
  }
};

TEST(TimedPort, EachAccessTakesTheReadTimeOnTheHostClock) {
  SteppedClock host;
  auto signal = std::make_unique<LineSignal>();
  LineSignal& seen = *signal;
  auto port = MakeTimedPort(std::move(signal), 1'500, host.Clock()).device;
  EXPECT_EQ(port->Name(), "timed:line");

  // The machine's own times are ignored: every read ends 1.5 us after the one before.
  port->Write(PortRegister::kData, 0x3F, 0);
  for (int i = 0; i < 4; ++i) port->Read(PortRegister::kStatus, 999 * pc::kTicksPerMs);
  std::uint8_t block[3];
  port->ReadBlock(PortRegister::kStatus, block, 3, 0);
  ASSERT_EQ(seen.times.size(), 8u);
  for (std::size_t i = 0; i < seen.times.size(); ++i) {
    EXPECT_EQ(seen.times[i], static_cast<Ticks>(1'500 * (i + 1)) * pc::kTicksPerNs) << i;
  }
  EXPECT_EQ(seen.written, std::vector<std::uint8_t>{0x3F});
  EXPECT_EQ(host.now, 1'000'000 + 8 * 1'500);

  // Time the host spends elsewhere is not made up: the next read ends one read after it.
  host.now += 30'000'000;
  port->Read(PortRegister::kStatus, 0);
  EXPECT_EQ(seen.times.back(), static_cast<Ticks>(9 * 1'500 + 30'000'000) * pc::kTicksPerNs);
}

TEST(TimedPort, ALineGetsAsManyReadsAsTheReadTimeAllows) {
  struct Case {
    std::int64_t read_ns;
    int reads_a_line;  // of a 64 us line
  };
  for (const Case c : {Case{1'500, 42}, Case{820, 78}, Case{100, 640}, Case{64'000, 1}}) {
    SCOPED_TRACE(c.read_ns);
    SteppedClock host;
    auto signal = std::make_unique<LineSignal>();
    LineSignal& seen = *signal;
    auto port = MakeTimedPort(std::move(signal), c.read_ns, host.Clock()).device;
    int reads = 0;
    while (host.now - 1'000'000 + c.read_ns <= 64'000) {
      port->Read(PortRegister::kStatus, 0);
      ++reads;
    }
    EXPECT_EQ(reads, c.reads_a_line);
    EXPECT_LE(seen.times.back(), 64 * pc::kTicksPerUs);
  }
}

// A timed port over a LineSignal, sampled on the machine's thread as its reads wait.
struct SampledLine {
  explicit SampledLine(std::int64_t read_ns, std::int64_t pause_after_block_ns = 0) {
    auto signal = std::make_unique<LineSignal>();
    line = signal.get();
    SamplerOptions options;
    options.thread = false;
    options.yield_after_block_ns = pause_after_block_ns;
    TimedPort timed = MakeTimedPort(std::move(signal), read_ns, host.Clock());
    port = MakeSampledPort(std::move(timed.device), timed.clock, timing, options);
  }
  // The phase write that starts a capture, then `count` status reads one sample period apart.
  std::vector<std::uint8_t> Capture(Ticks start, int count) {
    port->Write(PortRegister::kData, 0x3F, start);
    std::vector<std::uint8_t> reads(count);
    for (int i = 0; i < count; ++i) {
      reads[i] = port->Read(PortRegister::kStatus, start + (i + 1) * pc::kSamplePeriod);
    }
    return reads;
  }
  SteppedClock host;
  LineSignal* line;
  std::shared_ptr<PortTiming> timing = std::make_shared<PortTiming>();
  std::unique_ptr<PortDevice> port;
};

TEST(SampledPort, TheMachineSeesItsReadsALineWhateverThePortsSpeed) {
  for (const std::int64_t read_ns : {1'500, 820, 300}) {
    SCOPED_TRACE(read_ns);
    SampledLine sampled(read_ns);
    // A whole line of the programs' 78 reads spans one 64 us line of the port's signal: the
    // values (the signal's sample number within its line) climb through it once.
    const std::vector<std::uint8_t> reads = sampled.Capture(5 * pc::kTicksPerMs, 78 * 3);
    int wraps = 0;
    for (std::size_t i = 1; i < reads.size(); ++i) {
      EXPECT_LE(reads[i] - reads[i - 1], 2 * read_ns / 820 + 2) << "skipped a sample at " << i;
      if (reads[i] < reads[i - 1]) ++wraps;
    }
    EXPECT_EQ(wraps, 3);  // three lines, whether the port gave 42, 78 or 213 reads each
    EXPECT_NEAR(sampled.timing->PortReadsPerLine(), 64'000.0 / read_ns, 0.5);
    EXPECT_EQ(sampled.timing->gaps, 0);
  }
}

// A simulated digitiser draws a field's picture once a field, which a real one never does:
// the port's time line leaves that out, so it is no gap and moves no sample.
TEST(SampledPort, TheSignalsOwnWorkIsNoGap) {
  SampledLine sampled(1'500);
  sampled.line->during_read = [&](std::size_t accesses) {
    if (accesses % 5'000 == 0) sampled.host.now += 200'000;
  };
  for (int capture = 0; capture < 5; ++capture)
    sampled.Capture(capture * pc::kTicksPerMs * 20, 20'000);
  sampled.port->Write(PortRegister::kData, 0x3F, 200 * pc::kTicksPerMs);
  EXPECT_EQ(sampled.timing->gaps, 0);
  const std::vector<Ticks>& times = sampled.line->times;
  for (std::size_t i = 1; i < times.size(); ++i) {
    ASSERT_EQ(times[i] - times[i - 1], 1'500 * pc::kTicksPerNs) << i;
  }
}

TEST(SampledPort, ReadsAfterAWriteTakeOnlySamplesTakenAfterIt) {
  SampledLine sampled(1'500);
  sampled.Capture(0, 100);
  const std::size_t accesses = sampled.line->times.size();
  sampled.host.now += 5'000'000;  // the machine did other work for 5 ms
  sampled.Capture(7 * pc::kTicksPerMs, 1);
  // The write reached the signal, then the read was answered by a sample after it.
  ASSERT_GT(sampled.line->times.size(), accesses + 1);
  EXPECT_EQ(sampled.line->written.size(), 2u);
  const Ticks write_at = sampled.line->times[accesses];
  EXPECT_GE(sampled.line->times.back(), write_at);
  EXPECT_GE(write_at, static_cast<Ticks>(5'000'000 + 100 * 820) * pc::kTicksPerNs);
}

TEST(SampledPort, AGapCountsItsCaptureAndHoldsTheLastSample) {
  SampledLine sampled(1'500);
  sampled.Capture(0, 2'000);
  // In the middle of the next capture the host takes the processor away for 30 ms.
  const Ticks start = 50 * pc::kTicksPerMs;
  sampled.port->Write(PortRegister::kData, 0x3F, start);
  std::vector<std::uint8_t> reads;
  for (int i = 1; i <= 2'000; ++i) {
    if (i == 1'000) sampled.host.now += 30'000'000;
    reads.push_back(sampled.port->Read(PortRegister::kStatus, start + i * pc::kSamplePeriod));
  }
  // What the machine reads inside the gap is the last sample before it, held: no picture is
  // made up.
  for (int i = 1'000; i < 2'000; ++i) ASSERT_EQ(reads[i], reads[999]) << i;
  sampled.Capture(100 * pc::kTicksPerMs, 2'000);  // a whole one again
  sampled.port->Write(PortRegister::kData, 0x3F, 150 * pc::kTicksPerMs);
  EXPECT_EQ(sampled.timing->fields, 3);
  EXPECT_EQ(sampled.timing->gaps, 1);
}

TEST(SampledPort, ReadsFlatOutAreCountedInFieldsOf20ms) {
  SampledLine sampled(1'500);
  sampled.port->Write(PortRegister::kData, 0x3F, 0);
  // 100 ms of reads with no write between, as the probe makes them; a skip in the third.
  const int reads = static_cast<int>(100 * pc::kTicksPerMs / pc::kSamplePeriod);
  for (int i = 1; i < reads; ++i) {
    if (i == reads / 2) sampled.host.now += 1'000'000;
    sampled.port->Read(PortRegister::kStatus, i * pc::kSamplePeriod);
  }
  sampled.port->Write(PortRegister::kData, 0x3F, 101 * pc::kTicksPerMs);
  EXPECT_EQ(sampled.timing->fields, 5);
  EXPECT_EQ(sampled.timing->gaps, 1);
}

TEST(SampledPort, APauseTheSamplerChoseAfterABlockReadIsNoGap) {
  SampledLine sampled(1'500, 2'000'000);
  for (int capture = 0; capture < 3; ++capture) {
    const Ticks start = capture * 20 * pc::kTicksPerMs;
    sampled.Capture(start, 500);
    std::vector<std::uint8_t> block(2'000);
    const Ticks block_start = start + 501 * pc::kSamplePeriod;
    sampled.port->ReadBlock(PortRegister::kStatus, block.data(), block.size(), block_start);
    // Reads after the block without a write first fall in the pause: held, but no gap.
    const Ticks after = block_start + 2'000 * pc::kSamplePeriod;
    for (int i = 0; i < 200; ++i) {
      sampled.port->Read(PortRegister::kStatus, after + i * pc::kSamplePeriod);
    }
  }
  sampled.port->Write(PortRegister::kData, 0x3F, 80 * pc::kTicksPerMs);
  EXPECT_EQ(sampled.timing->gaps, 0);
}

// On a thread of its own against the host's real clock: the reads come from the signal and
// the thread ends with the port. (How many a capture loses is bench/run's, not a test's.)
TEST(SampledPort, OnItsOwnThreadAnswersFromTheSignalAndStopsWithThePort) {
  auto signal = std::make_unique<LineSignal>();
  auto timing = std::make_shared<PortTiming>();
  TimedPort timed = MakeTimedPort(std::move(signal), 1'500, SystemHostClock());
  auto port = MakeSampledPort(std::move(timed.device), timed.clock, timing);
  port->Write(PortRegister::kData, 0x3F, 0);
  EXPECT_EQ(port->Read(PortRegister::kData, 0), 0x3F);
  std::vector<std::uint8_t> reads(780);
  port->ReadBlock(PortRegister::kStatus, reads.data(), reads.size(), pc::kSamplePeriod);
  for (const std::uint8_t value : reads) ASSERT_LT(value, 78);
  port.reset();
  EXPECT_GT(timing->samples, 0);
}

TEST(Realtime, TakesFifoAsRootAndSaysOnceWhatToChangeWithoutTheRight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to take the priority and to give it up";
  std::thread([] {
    EXPECT_EQ(MakeThisThreadRealtime(), "");
    int policy = 0;
    sched_param param{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_FIFO);
    EXPECT_EQ(param.sched_priority, kRealtimePriority);
    static char locked[4096];
    EXPECT_EQ(LockInMemory(locked, sizeof locked), "");
    munlockall();
  }).join();

  // As a user with no rtprio limit: one line naming what to change, and normal priority.
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // rtkit is asked too (and has no system bus to answer on here).
    const std::string why = MakeThisThreadRealtime(true);
    const ssize_t ignored = write(pipe_ends[1], why.data(), why.size());
    (void)ignored;
    _exit(sched_getscheduler(0) == SCHED_OTHER ? 0 : 4);
  }
  close(pipe_ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(said.starts_with("--realtime: not allowed a real-time priority")) << said;
  EXPECT_NE(said.find("/etc/security/limits.d/"), std::string::npos) << said;
  EXPECT_NE(said.find("; rtkit: "), std::string::npos) << said;
}

TEST(Realtime, GivesBackTwiceWhatTheKernelsThrottleKeepsOfAField) {
  EXPECT_EQ(ThrottlePauseNs(950'000, 1'000'000), 2'000'000);  // Debian's 95 %
  EXPECT_EQ(ThrottlePauseNs(1'000'000, 1'000'000), 0);
  EXPECT_EQ(ThrottlePauseNs(-1, 1'000'000), 0);  // no throttle
  EXPECT_EQ(ThrottlePauseNs(500'000, 1'000'000), 20'000'000);
}

// Port instructions on a fake bus of three registers a base.
class FakeIoport final : public IoportCalls {
 public:
  explicit FakeIoport(int permit_result = 0) : permit_result_(permit_result) {}
  int Permit(std::uint16_t base, int count) override {
    log->push_back("permit " + std::to_string(base) + " " + std::to_string(count));
    return permit_result_;
  }
  void Forbid(std::uint16_t base, int count) override {
    log->push_back("forbid " + std::to_string(base) + " " + std::to_string(count));
  }
  std::uint8_t In(std::uint16_t address) override {
    log->push_back("in " + std::to_string(address));
    return (*registers)[address];
  }
  void Out(std::uint16_t address, std::uint8_t value) override {
    log->push_back("out " + std::to_string(address) + " " + std::to_string(value));
    (*registers)[address] = value;
  }
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::map<std::uint16_t, std::uint8_t>> registers =
      std::make_shared<std::map<std::uint16_t, std::uint8_t>>();

 private:
  int permit_result_;
};

TEST(Ioport, ReadsAndWritesTheRegistersAtItsBaseAndGivesThemBack) {
  auto calls = std::make_unique<FakeIoport>();
  auto log = calls->log;
  (*calls->registers)[0x279] = 0x87;
  std::string error = "stale";
  auto port = OpenIoport("0x278", error, std::move(calls));
  ASSERT_TRUE(port) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(port->Name(), "ioport:0x278");
  port->Write(PortRegister::kControl, 4, 0);
  port->Write(PortRegister::kData, 255, 0);
  port->Write(PortRegister::kStatus, 1, 0);  // the status register takes no write
  EXPECT_EQ(port->Read(PortRegister::kStatus, 0), 0x87);
  std::uint8_t block[2];
  port->ReadBlock(PortRegister::kStatus, block, 2, 0);
  EXPECT_EQ(block[1], 0x87);
  EXPECT_EQ(port->Read(PortRegister::kData, 0), 255);
  port.reset();
  const std::vector<std::string> expected = {"permit 632 3", "out 634 4",   "out 632 255",
                                             "in 633",       "in 633",      "in 633",
                                             "in 632",       "forbid 632 3"};
  EXPECT_EQ(*log, expected);
}

TEST(Ioport, TakesTheFourBasesAndSaysWhichRightOrKernelSupportIsMissing) {
  for (const char* base : {"0x378", "0x278", "0x3BC", "0x2bc", "0X3bC"}) {
    std::string error;
    EXPECT_TRUE(OpenIoport(base, error, std::make_unique<FakeIoport>())) << base << error;
  }
  const std::string bad = ": not a printer port's base (use 0x378, 0x278, 0x3BC or 0x2BC)";
  for (const char* base : {"378", "0x379", "0x0378", "0x37", "888", "0x37g", "-0x378", " 0x378"}) {
    std::string error;
    auto calls = std::make_unique<FakeIoport>();
    auto log = calls->log;
    EXPECT_FALSE(OpenIoport(base, error, std::move(calls))) << base;
    EXPECT_EQ(error, std::string("ioport:") + base + bad);
    EXPECT_TRUE(log->empty()) << "asked for a port it was not given: " << base;
  }
  struct Refusal {
    int error;
    std::string says;
  };
  for (const Refusal& r :
       {Refusal{EPERM,
                "ioport:0x378: no right to the port's registers: run as root, or give the "
                "program CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep PROGRAM); parport: "
                "needs neither"},
        Refusal{ENOSYS,
                "ioport:0x378: this kernel gives no access to I/O ports (ioperm: Function "
                "not implemented); use parport: through ppdev instead"}}) {
    std::string error;
    EXPECT_FALSE(OpenIoport("0x378", error, std::make_unique<FakeIoport>(-r.error)));
    EXPECT_EQ(error, r.says);
  }
}

}  // namespace
}  // namespace devices
