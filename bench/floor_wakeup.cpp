// The headless figure's floor: the least a paced capture loop costs, waking 50 times a
// second and copying 20 000 bytes (one capture's samples) each time. At the end it prints
// its wake-ups, wall and CPU time in the form of grabvga's --stats line.
//
// With WORK_US, each wake-up also does that many microseconds of work (as timed warm before
// the run, whose CPU time is left out) over 100 KB, about what a live cycle touches: what a
// program that did a warm live cycle's work after each wake-up would cost, for bench/run's
// details.
//
// Usage: floor_wakeup SECONDS [WORK_US]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/peer_clock.h"

namespace {

std::vector<unsigned char> g_screen(64000), g_samples(20000), g_copy(20000);

// `rounds` passes over the working set: a read and write of the screen and a copy of the
// samples.
[[gnu::noinline]] void Work(long rounds) {
  for (long r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < g_screen.size(); i += 8) {
      g_screen[i] = static_cast<unsigned char>(g_screen[i] + g_samples[i % g_samples.size()]);
    }
    std::memcpy(g_copy.data(), g_samples.data(), g_copy.size());
  }
  asm volatile("" : : "r"(g_screen.data()), "r"(g_copy.data()) : "memory");
}

// The rounds of Work that take about `us` microseconds warm: the fastest of many batches,
// as a processor just woken runs slowly at first.
long RoundsFor(double us) {
  constexpr int kBatches = 50, kCalls = 40;
  double one = 1e9;
  for (int batch = 0; batch < kBatches; ++batch) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) Work(1);
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
    one = std::min(one, took.count() / kCalls);
  }
  return static_cast<long>(us / one + 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: floor_wakeup SECONDS [WORK_US]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  double calibration = 0;
  long rounds = 0;
  if (argc == 3) {
    const double before = PeerClock::CpuSeconds();
    rounds = RoundsFor(std::atof(argv[2]));
    calibration = PeerClock::CpuSeconds() - before;
  }
  const PeerClock clock;
  std::vector<unsigned char> from(20000), to(20000);
  long wakeups = 0;
  for (; clock.WallSeconds() < seconds; ++wakeups) {
    from[static_cast<std::size_t>(wakeups) % from.size()] = static_cast<unsigned char>(wakeups);
    std::memcpy(to.data(), from.data(), to.size());
    // Keeps the copy: the compiler must assume `to` is read here.
    asm volatile("" : : "r"(to.data()) : "memory");
    Work(rounds);
    clock.SleepUntilFrame(wakeups + 1);
  }
  clock.Report("floor_wakeup", "wakeups", wakeups, calibration);
  return 0;
}
