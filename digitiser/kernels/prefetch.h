// Asks for memory that is about to be written, ahead of the writes: right after the host
// wakes the machine, the image and the screen's rows are seldom in any cache, and asking for
// them all first lets their misses overlap rather than come one after another. A hint only:
// without the compiler's builtin it does nothing, and what is written is the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace digitiser::kernels {

inline void PrefetchForWrite(std::uint8_t* begin, std::size_t bytes) {
#if defined(__GNUC__)
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(begin + at, 1);
#else
  (void)begin;
  (void)bytes;
#endif
}

}  // namespace digitiser::kernels
