// Status reads through the parport: device, the way a real port is read,
// against a fake ppdev: one that answers in the process (the project's own cost
// per read) and one that makes the system's ppdev ioctl for each read on
// /dev/null, which the kernel refuses at once (the system call's cost, which a
// real port adds its bus cycle to). Single reads are the sync wait's, blocks
// the capture's.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "devices/ppdev/ppdev_calls.h"
#include "devices/ppdev/ppdev_port.h"
#include "digitiser/digitiser.h"
#include "pc/printer_port.h"

namespace {

// A port that needs no hardware: opened and claimed without a driver; its register calls
// either make the system's ppdev call on /dev/null (`syscalls`), whose refusal is taken for
// an answer, or are answered here.
class FakePort final : public devices::PpdevCalls {
 public:
  explicit FakePort(bool syscalls) : syscalls_(syscalls) {}
  int Open(const std::string&) override { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }
  int Claim(int) override { return 0; }
  void Release(int) override {}
  void Close(int fd) override { ::close(fd); }
  int WriteData(int fd, std::uint8_t value) override {
    if (syscalls_) system_->WriteData(fd, value);
    return 0;
  }
  int WriteControl(int fd, std::uint8_t value) override { return WriteData(fd, value); }
  int ReadData(int fd, std::uint8_t& value) override { return ReadStatus(fd, value); }
  int ReadControl(int fd, std::uint8_t& value) override { return ReadStatus(fd, value); }
  int ReadStatus(int fd, std::uint8_t& value) override {
    value = 0x7F;
    if (syscalls_) system_->ReadStatus(fd, value);
    benchmark::DoNotOptimize(value);
    return 0;
  }
  int ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) override {
    for (std::size_t i = 0; i < count; ++i) ReadStatus(fd, dest[i]);
    return 0;
  }

 private:
  bool syscalls_;
  std::unique_ptr<devices::PpdevCalls> system_ = devices::MakeSystemPpdevCalls();
};

// An unpaced machine with the fake port on printer port 1, set up as the programs do.
struct PortRig {
  machine::EmulatedPc machine;
  digitiser::TextDigitiser d;

  explicit PortRig(bool syscalls) : machine(Config(syscalls)) { digitiser::Setup(d, machine, "1"); }
  static machine::MachineConfig Config(bool syscalls) {
    machine::MachineConfig config = bench::HeadlessConfig("none");
    std::string error;
    config.ports[0] =
        devices::OpenParport("/dev/parport0", error, std::make_unique<FakePort>(syscalls));
    if (!config.ports[0]) bench::Fail(error);
    return config;
  }
};

// Arguments: 1 for blocks of a capture's reads (0: single reads), 1 for the system call.
void BM_PpdevStatusReads(benchmark::State& state) {
  const bool blocks = state.range(0) != 0;
  PortRig rig(state.range(1) != 0);
  pc::Services& services = rig.machine;  // called as the programs call it
  std::vector<std::uint8_t> buffer(digitiser::kSamplesPerCapture);
  const auto reads = static_cast<std::uint16_t>(buffer.size());
  for (auto _ : state) {
    if (blocks) {
      services.PortReadBlock(rig.d.StatusPort, buffer.data(), reads);
    } else {
      for (std::uint16_t i = 0; i < reads; ++i) buffer[i] = services.PortRead(rig.d.StatusPort);
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["reads_per_s"] =
      benchmark::Counter(reads, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["time_per_read"] = bench::TimePer(reads);
}
BENCHMARK(BM_PpdevStatusReads)
    ->ArgNames({"block", "syscall"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1});

}  // namespace

BENCHMARK_MAIN();
