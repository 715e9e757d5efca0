// What the benchmarks run on: a headless emulated PC with no front end, its
// clock unpaced, and a device named as --lptN= names it on printer port 1.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include <benchmark/benchmark.h>

#include "devices/device_table.h"
#include "machine/emulated_pc.h"

namespace bench {

// Ends the benchmark program with `why` on stderr: a bench that cannot set itself up
// has nothing to measure.
[[noreturn]] inline void Fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

// An unpaced, headless machine config with `device` (such as "pattern") on port 1.
inline machine::MachineConfig HeadlessConfig(std::string_view device = "pattern") {
  machine::MachineConfig config;
  config.program_name = "bench";
  config.paced = false;
  auto opened = devices::OpenDevice(device, {.paced = false});
  if (!opened.error.empty()) Fail("--lpt1=" + std::string(device) + ": " + opened.error);
  config.ports[0] = std::move(opened.device);
  return config;
}

// A counter of the time per unit when `units` of work are done per iteration: Google
// Benchmark shows it in seconds with an SI prefix ("1.8ns") and writes seconds to JSON.
inline benchmark::Counter TimePer(double units) {
  return benchmark::Counter(
      units, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace bench
