// Grab against the simulated digitiser (pattern device) through the emulated
// PC: a whole capture, its sync wait and block read timed apart, and one
// status read on its own. Every port read advances the machine clock by one
// sample period, so the clock counts the reads.
#include <chrono>
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "digitiser/digitiser.h"
#include "pc/printer_port.h"

namespace {

using Clock = std::chrono::steady_clock;

// An unpaced machine with the pattern device and grabvga's Digitiser after Init and Setup.
struct GrabRig {
  machine::EmulatedPc machine{bench::HeadlessConfig("pattern")};
  digitiser::VgaDigitiser d;

  GrabRig() {
    digitiser::Init(d, machine);
    digitiser::Setup(d, machine, "1");
    digitiser::Grab(d, machine);  // the first one starts inside the sync and may miss it
  }
  // Status reads so far.
  std::int64_t Reads() const { return machine.Now() / pc::kSamplePeriod; }
};

// Whole captures, back to back as in a live loop with no other machine time spent.
void BM_Grab(benchmark::State& state) {
  GrabRig rig;
  pc::Services& services = rig.machine;  // called as the programs call it
  const std::int64_t reads_before = rig.Reads();
  std::int64_t failed = 0;
  for (auto _ : state) {
    if (!digitiser::Grab(rig.d, services)) ++failed;
  }
  if (failed != 0) state.SkipWithError("a capture missed the sync");
  const double reads =
      static_cast<double>(rig.Reads() - reads_before) / static_cast<double>(state.iterations());
  state.counters["reads_per_grab"] = reads;
  state.counters["time_per_read"] = bench::TimePer(reads);
  state.counters["grabs_per_s"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

// Grab's steps (phase write, interrupts off, sync wait, block read, interrupts on, idle
// write) with the sync wait and the block read timed apart. ReadField with a count of 0 is
// the sync wait alone.
void BM_GrabParts(benchmark::State& state) {
  GrabRig rig;
  pc::Services& services = rig.machine;
  std::vector<std::uint8_t> buffer(digitiser::kSamplesPerCapture);
  std::uint8_t phase = 0;
  Clock::duration wait_time{}, block_time{};
  std::int64_t wait_reads = 0, block_reads = 0, failed = 0;
  for (auto _ : state) {
    phase = static_cast<std::uint8_t>((phase + 1) % digitiser::kPhases);
    services.PortWrite(rig.d.DataPort, pc::PhaseDataValue(phase));
    services.DisableInterrupts();
    const std::int64_t r0 = rig.Reads();
    const auto t0 = Clock::now();
    const bool synced = digitiser::ReadField(services, rig.d.StatusPort, 0, buffer.data());
    const auto t1 = Clock::now();
    const std::int64_t r1 = rig.Reads();
    if (synced) services.PortReadBlock(rig.d.StatusPort, buffer.data(), rig.d.SampleCount);
    const auto t2 = Clock::now();
    services.EnableInterrupts();
    services.PortWrite(rig.d.DataPort, pc::kDataIdle);
    if (!synced) ++failed;
    wait_time += t1 - t0;
    block_time += t2 - t1;
    wait_reads += r1 - r0;
    block_reads += rig.Reads() - r1;
  }
  if (failed != 0) state.SkipWithError("a capture missed the sync");
  const auto ns = [](Clock::duration t) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t).count());
  };
  const double n = static_cast<double>(state.iterations());
  state.counters["wait_reads"] = static_cast<double>(wait_reads) / n;
  state.counters["wait_ns_per_read"] = ns(wait_time) / static_cast<double>(wait_reads);
  state.counters["block_ns_per_read"] = ns(block_time) / static_cast<double>(block_reads);
  state.counters["wait_us"] = ns(wait_time) / n / 1e3;
  state.counters["block_us"] = ns(block_time) / n / 1e3;
}

// One status read through the services interface, as ReadField's sync wait makes it.
void BM_StatusRead(benchmark::State& state) {
  GrabRig rig;
  pc::Services& services = rig.machine;
  const std::uint16_t port = rig.d.StatusPort;
  for (auto _ : state) benchmark::DoNotOptimize(services.PortRead(port));
  state.counters["time_per_read"] = bench::TimePer(1);
}

BENCHMARK(BM_Grab);
BENCHMARK(BM_GrabParts);
BENCHMARK(BM_StatusRead);

}  // namespace

BENCHMARK_MAIN();
