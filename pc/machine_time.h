// Machine time: the one clock of the emulated PC.
//
// The clock counts ticks of 1/78 ns, so that the digitiser's sample period
// (a 64 us PAL line divided into 78 samples) is a whole number of ticks.
#pragma once

#include <cstdint>

namespace pc {

using Ticks = std::int64_t;

inline constexpr Ticks kTicksPerNs = 78;
inline constexpr Ticks kTicksPerUs = 1000 * kTicksPerNs;
inline constexpr Ticks kTicksPerMs = 1000 * kTicksPerUs;
inline constexpr Ticks kTicksPerSecond = 1000 * kTicksPerMs;

// One status read: 64 us / 78.
inline constexpr Ticks kSamplePeriod = 64 * kTicksPerUs / 78;
static_assert(kSamplePeriod * 78 == 64 * kTicksPerUs);

}  // namespace pc
