// The headless figure's floor: the least a paced capture loop costs, waking 50 times a
// second and copying 20 000 bytes (one capture's samples) each time. At the end it prints
// its wake-ups, wall and CPU time in the form of grabvga's --stats line.
//
// Usage: floor_wakeup SECONDS
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/peer_clock.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_wakeup SECONDS\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  const PeerClock clock;
  std::vector<unsigned char> from(20000), to(20000);
  long wakeups = 0;
  for (; clock.WallSeconds() < seconds; ++wakeups) {
    from[static_cast<std::size_t>(wakeups) % from.size()] = static_cast<unsigned char>(wakeups);
    std::memcpy(to.data(), from.data(), to.size());
    // Keeps the copy: the compiler must assume `to` is read here.
    asm volatile("" : : "r"(to.data()) : "memory");
    clock.SleepUntilFrame(wakeups + 1);
  }
  clock.Report("floor_wakeup", "wakeups", wakeups);
  return 0;
}
