// `timed:SOURCE`: the simulated digitiser on the host's clock rather than the machine's,
// each status read taking a set bus time. To the programs it behaves as a real digitiser
// on a real port: how many reads a line gets, and what a preemption breaks, are the
// host's. For tests, for the bench, and for an owner who wants to see what a port of a
// given speed will do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/port_device.h"

namespace devices {

// The host's clock as the timed port sees it: now, and a wait until a time, both in ns of
// the host's monotonic clock. A seam so that tests can step it.
struct HostClock {
  std::function<std::int64_t()> now_ns;
  std::function<void(std::int64_t until_ns)> wait_until_ns;
};

// The monotonic clock, with waits spent spinning on it (a read takes a microsecond or
// two, far less than any sleep).
HostClock SystemHostClock();

// The read times `--port-read-time` allows, in ns.
inline constexpr std::int64_t kMinPortReadNs = 100;
inline constexpr std::int64_t kMaxPortReadNs = 1'000'000;
inline constexpr std::int64_t kDefaultPortReadNs = 1'500;

// Wraps `signal` (a simulated digitiser): each read or write of a register first waits
// `read_ns` on `clock` after the previous access ended, and then is the signal's at the
// host time it ends (host ns since the port opened, as machine ticks).
std::unique_ptr<PortDevice> MakeTimedPort(std::unique_ptr<PortDevice> signal, std::int64_t read_ns,
                                          HostClock clock);

}  // namespace devices
