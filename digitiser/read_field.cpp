#include <algorithm>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "digitiser/digitiser.h"
#include "pc/printer_port.h"

namespace digitiser {
namespace {

static_assert(kSyncRun <= 16, "a run that 16 samples can hold");

// Bit k set where sample k of the 16 at `samples` has the sync bit.
std::uint32_t SyncMask16(const std::uint8_t* samples) {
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

// Goes on with `run`, the samples in a row so far whose sync bit is `sync`, over the first
// `count` of `samples`; gives how many it took: up to the one that makes the run
// kSyncRun, or all. Sixteen samples at a time while it can.
std::size_t GoOnWithRun(const std::uint8_t* samples, std::size_t count, bool sync, int& run) {
  std::size_t i = 0;
  for (; count - i >= 16; i += 16) {
    const std::uint32_t matching = SyncMask16(samples + i) ^ (sync ? 0u : 0xFFFFu);
    // The run goes on from the samples before, or lies wholly within these 16.
    const int leading = std::countr_one(matching);
    if (run + leading >= kSyncRun) {
      const int taken = kSyncRun - run;
      run = kSyncRun;
      return i + static_cast<std::size_t>(taken);
    }
    std::uint32_t whole = matching;  // bit k: samples k to k + kSyncRun - 1 all match
    for (int width = 1; width < kSyncRun; width *= 2) {
      whole &= whole >> std::min(width, kSyncRun - width);
    }
    if (whole != 0) {
      run = kSyncRun;
      return i + static_cast<std::size_t>(std::countr_zero(whole) + kSyncRun);
    }
    run = std::countl_one(matching << 16);  // the samples in a row up to the 16th
  }
  for (; i < count; ++i) {
    run = static_cast<bool>(samples[i] & pc::kSyncBit) == sync ? run + 1 : 0;
    if (run == kSyncRun) return i + 1;
  }
  return count;
}

// Reads until kSyncRun samples in a row have the sync bit `sync`, each read taking one of
// `budget` first; false when the budget would run out (it is never spent to 0 by a read).
// Looks ahead where the quick run answers, reads one at a time where it does not.
bool WaitForRun(pc::PortReader& status, bool sync, std::uint16_t& budget) {
  int run = 0;
  while (run < kSyncRun) {
    if (budget <= 1) return false;
    const std::span<const std::uint8_t> ahead = status.Ahead();
    if (ahead.empty()) {
      --budget;
      const std::uint8_t sample = status.Read();
      GoOnWithRun(&sample, 1, sync, run);
      continue;
    }
    const std::size_t allowed = std::min<std::size_t>(ahead.size(), budget - 1u);
    const std::size_t taken = GoOnWithRun(ahead.data(), allowed, sync, run);
    status.Skip(taken);
    budget = static_cast<std::uint16_t>(budget - taken);
  }
  return true;
}

}  // namespace

// Runs with interrupts disabled: the sampling rate is the rate of these reads, so the wait
// does nothing but read, test the sync bit and count.
bool ReadField(pc::Services& pc, std::uint16_t port, std::uint16_t count, std::uint8_t* buffer) {
  {
    pc::PortReader status = pc.ReadsOf(port);
    std::uint16_t budget = kSyncBudget;
    if (!WaitForRun(status, false, budget) || !WaitForRun(status, true, budget)) return false;
  }
  pc.PortReadBlock(port, buffer, count);
  return true;
}

}  // namespace digitiser
