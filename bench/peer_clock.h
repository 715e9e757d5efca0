// The time keeping of the bench's peer programs: a 50 Hz frame clock from the program's
// start, and a closing line in the form of grabvga's --stats line (wall and CPU time).
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

class PeerClock {
 public:
  double WallSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  // Sleeps until frame `frame` is due: frame n at n / 50 s after the start.
  void SleepUntilFrame(long frame) const {
    std::this_thread::sleep_until(start_ + frame * std::chrono::milliseconds(20));
  }

  // The process's CPU time so far, user and system, in seconds.
  static double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }

  // "NAME: COUNTED N, wall time W s, cpu time C s" on standard error; `left_out` seconds of
  // CPU time are not counted.
  void Report(const char* name, const char* counted, long count, double left_out = 0) const {
    const double cpu = CpuSeconds() - left_out;
    std::fprintf(stderr, "%s: %s %ld, wall time %.3f s, cpu time %.3f s\n", name, counted, count,
                 WallSeconds(), cpu);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};
