// One whole live cycle of each program (capture, decode, status rows and
// picture, key test) on a headless, unpaced machine with the pattern device.
// Each iteration is one run of the program that the machine stops after
// kCycles idle key tests; every cycle makes one key test, so the start-up is
// spread thin over the cycles.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "app/machine_main.h"
#include "bench/bench_machine.h"
#include "grabtext/grabtext_program.h"
#include "grabvga/grabvga_program.h"

namespace {

constexpr std::uint64_t kCycles = 2000;

void BM_LiveCycle(benchmark::State& state, app::ProgramEntry program) {
  machine::MachineStats totals;
  for (auto _ : state) {
    machine::MachineConfig config = bench::HeadlessConfig("pattern");
    config.stop_after_idle_key_tests = kCycles;
    machine::EmulatedPc machine(std::move(config));
    if (machine.Run(program) != machine::kStoppedExitCode) {
      state.SkipWithError("the program ended before the machine stopped it");
      break;
    }
    totals.captures += machine.Stats().captures;
    totals.failed_captures += machine.Stats().failed_captures;
    totals.key_tests += machine.Stats().key_tests;
  }
  const double runs = static_cast<double>(state.iterations());
  const double cycles = static_cast<double>(totals.key_tests) / runs;
  state.counters["cycles"] = cycles;
  state.counters["failed"] = static_cast<double>(totals.failed_captures) / runs;
  state.counters["time_per_cycle"] = bench::TimePer(cycles);
  state.counters["captures_per_s"] = benchmark::Counter(
      static_cast<double>(totals.captures) / runs, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK_CAPTURE(BM_LiveCycle, grabvga, &GrabVgaProgram)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LiveCycle, grabtext, &GrabTextProgram)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
