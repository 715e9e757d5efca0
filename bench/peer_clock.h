// The time keeping of the bench's peer programs: a 50 Hz frame clock from the program's
// start, and a closing line in the form of grabvga's --stats line (wall and CPU time).
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

class PeerClock {
 public:
  PeerClock() { clock_gettime(CLOCK_MONOTONIC, &start_); }

  double WallSeconds() const {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start_.tv_sec) + (now.tv_nsec - start_.tv_nsec) / 1e9;
  }

  // Sleeps until frame `frame` is due: frame n at n / 50 s after the start.
  void SleepUntilFrame(long frame) const {
    const long long due_ns =
        start_.tv_sec * 1'000'000'000LL + start_.tv_nsec + frame * 20'000'000LL;
    const timespec due{static_cast<time_t>(due_ns / 1'000'000'000LL),
                       static_cast<long>(due_ns % 1'000'000'000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {
    }
  }

  // "NAME: COUNTED N, wall time W s, cpu time C s" on standard error.
  void Report(const char* name, const char* counted, long count) const {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(stderr, "%s: %s %ld, wall time %.3f s, cpu time %.3f s\n", name, counted, count,
                 WallSeconds(), cpu);
  }

 private:
  timespec start_{};
};
