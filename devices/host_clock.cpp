#include "devices/host_clock.h"

#include <chrono>

namespace devices {
namespace {

std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HostClock SystemHostClock() {
  return {MonotonicNs, [](std::int64_t until_ns) {
            while (MonotonicNs() < until_ns) {
            }
          }};
}

}  // namespace devices
