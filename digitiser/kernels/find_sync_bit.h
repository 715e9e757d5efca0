// Decode's search for the next sample whose sync bit is set or clear, where a line's sync
// begins or ends. The plain loop is the reference; the fast one tests eight samples at a
// time as one 64-bit word (on a little-endian host, where the first sample is the word's
// lowest byte).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "pc/printer_port.h"

namespace digitiser::kernels {

namespace plain {

// The first sample in [from, last) whose sync bit is `sync`, or `last` when there is none.
inline const std::uint8_t* FindSyncBit(const std::uint8_t* from, const std::uint8_t* last,
                                       bool sync) {
  while (from != last && static_cast<bool>(*from & pc::kSyncBit) != sync) ++from;
  return from;
}

}  // namespace plain

// As plain::FindSyncBit, eight samples at a time while it can.
inline const std::uint8_t* FindSyncBit(const std::uint8_t* from, const std::uint8_t* last,
                                       bool sync) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kSyncBits = 0x0101010101010101u * pc::kSyncBit;
    for (; last - from >= 8; from += 8) {
      std::uint64_t samples;
      std::memcpy(&samples, from, sizeof samples);
      const std::uint64_t hits = (sync ? samples : ~samples) & kSyncBits;
      if (hits != 0) return from + std::countr_zero(hits) / 8;
    }
  }
  return plain::FindSyncBit(from, last, sync);
}

}  // namespace digitiser::kernels
