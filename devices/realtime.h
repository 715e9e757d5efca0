// --realtime: a thread that reads a real port at a real-time priority, its memory locked,
// within what the user may have: root, or an rtprio and memlock limit from
// /etc/security/limits.d. Linux otherwise may take the processor away in the middle of a
// 20 ms field, which breaks that capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devices {

// The priority asked for: low among real-time threads, above every normal one.
inline constexpr int kRealtimePriority = 10;

// Makes the calling thread SCHED_FIFO at kRealtimePriority (or the highest the rtprio limit
// allows): "" when it is, else one line naming what to change (the run goes on at normal
// priority). With no rtprio limit, and `ask_rtkit`, asks rtkit where it runs; a thread that
// rtkit raises must block at least every kRtkitMostRunNs of processor time, or the process
// is ended, so only a thread that does asks.
std::string MakeThisThreadRealtime(bool ask_rtkit = false);

// How long a thread that rtkit raised may run without blocking, with room to spare.
inline constexpr std::int64_t kRtkitMostRunNs = 50'000'000;

// Locks `size` bytes at `at` in memory, and as root everything mapped now too: "" when
// done, else one line naming what to change.
std::string LockInMemory(const void* at, std::size_t size);

// How long a real-time thread that never sleeps must give the processor back in every
// 20 ms field to stay under the kernel's throttle (sched_rt_runtime_us below its period, as
// Debian has it: 950 ms of every second), with room to spare; 0 where there is none.
std::int64_t ThrottlePauseNs();

// The same from the two figures, in us (runtime -1: no throttle).
std::int64_t ThrottlePauseNs(std::int64_t runtime_us, std::int64_t period_us);

}  // namespace devices
