// The host's monotonic clock as the ports on real time see it: now, and a wait until a
// time, both in ns. A seam, so that tests can step it or make it skip.
#pragma once

#include <cstdint>
#include <functional>

namespace devices {

struct HostClock {
  std::function<std::int64_t()> now_ns;
  std::function<void(std::int64_t until_ns)> wait_until_ns;
};

// The monotonic clock, with waits spent spinning on it (a port read takes a microsecond or
// two, far less than any sleep).
HostClock SystemHostClock();

}  // namespace devices
