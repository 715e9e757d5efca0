// Sampled capture for ports on real time (parport:, ioport:, timed:): a thread of the
// port's own reads its status register as fast as the port goes and keeps each sample
// with its host time; the machine's status reads take the sample at their machine time.
// So the programs see their 78 reads a line whatever the port's speed, and the picture
// keeps its designed width; its horizontal detail is the port's (at 40 reads a line each
// port sample stands for about two of the programs' reads).
//
// Time: a data or control write (the phase the programs write before each capture) goes to
// the port in order with the sampler's reads; the machine's reads after it take only
// samples taken after the write reached the port, machine time from the write on mapping to
// host time from the moment it reached the port. A read whose sample is not taken yet waits
// for it. Paced, machine time keeps to the wall clock, so the machine stays just behind the
// sampler.
//
// Gaps: a field (20 ms of reads, or up to the next write) during which the sampler went
// without a sample for longer than a line (preempted) while the machine needed samples has
// a gap; what is read across it is the
// last sample held, so a broken field fails its sync as on a real port. A pause the sampler
// chose itself (giving the processor back after a capture's block read, see
// SamplerOptions::yield_after_block) is not a gap.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/host_clock.h"
#include "devices/port_device.h"

namespace devices {

// What a sampled port measured, shared with whoever reports it (the --stats line, the
// probe, the line at the end of a run).
struct PortTiming {
  std::atomic<std::int64_t> samples{0};      // status reads the port made
  std::atomic<std::int64_t> sampling_ns{0};  // host time spent sampling
  std::atomic<std::int64_t> fields{0};       // fields of 20 ms in which the machine read
  std::atomic<std::int64_t> gaps{0};         // of those, the fields that had a gap
  // The port's own status reads in a 64 us line, 0 before any were timed.
  double PortReadsPerLine() const;
};

struct SamplerOptions {
  // Samples are taken on a thread of the port's own; false: on the machine's thread, as a
  // read waits for them (deterministic, for tests).
  bool thread = true;
  // The sampler gives the processor back for this long after each capture's block read
  // (a real-time thread's way of staying under the kernel's throttle); 0: never.
  std::int64_t yield_after_block_ns = 0;
  // The sampler runs at a real-time priority, its samples locked in memory (realtime.h).
  bool realtime = false;
  // Hears, once, the line saying why --realtime could not be had; may be empty.
  std::function<void(const std::string& line)> say;
};

// Wraps `port`, which from then on is called only from the sampler (reads and writes in
// order). `timing` hears what was measured; it may be null.
std::unique_ptr<PortDevice> MakeSampledPort(std::unique_ptr<PortDevice> port, HostClock clock,
                                            std::shared_ptr<PortTiming> timing,
                                            SamplerOptions options = {});

}  // namespace devices
