// `timed:SOURCE`: the simulated digitiser on the host's clock rather than the machine's,
// each status read taking a set bus time. To the programs it behaves as a real digitiser
// on a real port: how many reads a line gets, and what a preemption breaks, are the
// host's. For tests, for the bench, and for an owner who wants to see what a port of a
// given speed will do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devices/host_clock.h"
#include "devices/port_device.h"

namespace devices {

// The read times `--port-read-time` allows, in ns.
inline constexpr std::int64_t kMinPortReadNs = 100;
inline constexpr std::int64_t kMaxPortReadNs = 1'000'000;
inline constexpr std::int64_t kDefaultPortReadNs = 1'500;

// A timed port, and the clock of its signal's time line, which a sampler reading it keeps
// its samples by.
struct TimedPort {
  std::unique_ptr<PortDevice> device;
  HostClock clock;
};

// Wraps `signal` (a simulated digitiser): each read or write of a register first waits
// `read_ns` on `clock` after the previous access ended, and then is the signal's at the
// time it ends (ns since the port opened, as machine ticks). The time the signal itself
// takes to answer (drawing a field's picture, a few tens of us once a field) is taken out
// of the port's time line, as a real digitiser takes none: the port's clock is `clock` less
// that time.
TimedPort MakeTimedPort(std::unique_ptr<PortDevice> signal, std::int64_t read_ns, HostClock clock);

}  // namespace devices
