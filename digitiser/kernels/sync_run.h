// The sync wait's kernel: how far a run of samples whose sync bit is the same goes on, over
// samples the wait has looked ahead at. The plain loop is the reference; the fast one takes
// sixteen samples at a time (SSE2's byte mask where the build has it) and finds a run within
// them with bit operations.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "pc/printer_port.h"

namespace digitiser::kernels {

namespace plain {

// Goes on with `run`, the samples in a row so far whose sync bit is `sync`, over the first
// `count` of `samples`; gives how many it took: up to the one that makes the run kRun, or
// all of them.
template <int kRun>
std::size_t GoOnWithRun(const std::uint8_t* samples, std::size_t count, bool sync, int& run) {
  for (std::size_t i = 0; i < count; ++i) {
    run = static_cast<bool>(samples[i] & pc::kSyncBit) == sync ? run + 1 : 0;
    if (run == kRun) return i + 1;
  }
  return count;
}

}  // namespace plain

// Bit k set where sample k of the 16 at `samples` has the sync bit.
inline std::uint32_t SyncMask16(const std::uint8_t* samples) {
#if defined(__SSE2__)
  static_assert(pc::kSyncBit == 0x80, "the sync bit is each byte's top bit");
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples))));
#else
  std::uint32_t mask = 0;
  for (int k = 0; k < 16; ++k) mask |= static_cast<std::uint32_t>(samples[k] >> 7 & 1u) << k;
  return mask;
#endif
}

// As plain::GoOnWithRun, sixteen samples at a time while it can.
template <int kRun>
std::size_t GoOnWithRun(const std::uint8_t* samples, std::size_t count, bool sync, int& run) {
  static_assert(kRun >= 1 && kRun <= 16, "a run that 16 samples can hold");
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const std::uint32_t matching = SyncMask16(samples + i) ^ (sync ? 0u : 0xFFFFu);
    // The run goes on from the samples before, or lies wholly within these 16.
    const int leading = std::countr_one(matching);
    if (run + leading >= kRun) {
      const int taken = kRun - run;
      run = kRun;
      return i + static_cast<std::size_t>(taken);
    }
    std::uint32_t whole = matching;  // bit k: samples k to k + kRun - 1 all match
    for (int width = 1; width < kRun; width *= 2) whole &= whole >> std::min(width, kRun - width);
    if (whole != 0) {
      run = kRun;
      return i + static_cast<std::size_t>(std::countr_zero(whole) + kRun);
    }
    run = std::countl_one(matching << 16);  // the samples in a row up to the 16th
  }
  // The rest one by one, as the plain loop does, written out here: calling it cost the wait
  // about a third more (GCC 12).
  for (; i < count; ++i) {
    run = static_cast<bool>(samples[i] & pc::kSyncBit) == sync ? run + 1 : 0;
    if (run == kRun) return i + 1;
  }
  return count;
}

}  // namespace digitiser::kernels
