// Decode's usual line: a whole line of picture samples, with no sync among them, stored as
// levels in one phase's bits of the image. The plain loop is the reference; the fast one,
// for a line width known to the compiler, takes sixteen samples at a time in GCC's and
// Clang's vectors.
#pragma once

#include <cstdint>
#include <cstring>

#include "pc/printer_port.h"

namespace digitiser::kernels {

namespace plain {

// The `width` samples at `source`, when none has the sync bit, stored at `dest` as levels in
// bits 2 phase and 2 phase + 1, the other bits kept; false, with nothing stored, when one has.
inline bool StoreWholeLine(const std::uint8_t* source, unsigned width, unsigned phase,
                           std::uint8_t* dest) {
  for (unsigned j = 0; j < width; ++j) {
    if (source[j] & pc::kSyncBit) return false;
  }
  const unsigned shift = 2 * phase;
  for (unsigned j = 0; j < width; ++j) {
    dest[j] =
        static_cast<std::uint8_t>((dest[j] & ~(3u << shift)) | pc::SampleLevel(source[j]) << shift);
  }
  return true;
}

}  // namespace plain

#if defined(__GNUC__)
// Sixteen samples as one value, which GCC and Clang compile to a vector register where the
// target has one.
using Sixteen = std::uint8_t __attribute__((vector_size(16)));

inline Sixteen LoadSixteen(const std::uint8_t* from) {
  Sixteen v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
#endif

// As plain::StoreWholeLine at phase kPhase, for a width of kWidth (or `width` where kWidth is
// 0). For a kWidth of 16 or more, sixteen samples at a time: the last sixteen overlap the ones
// before, which they store again the same. Otherwise one pass to see that it is all picture
// and one that the compiler vectorises.
template <unsigned kPhase, unsigned kWidth>
bool StoreWholeLine(const std::uint8_t* source, unsigned width, std::uint8_t* dest) {
  constexpr unsigned shift = 2 * kPhase;
  constexpr auto keep = static_cast<std::uint8_t>(~(3u << shift));
#if defined(__GNUC__)
  if constexpr (kWidth >= 16) {
    constexpr unsigned kLast = kWidth - 16;
    Sixteen seen = LoadSixteen(source + kLast);
    for (unsigned j = 0; j < kLast; j += 16) seen |= LoadSixteen(source + j);
    std::uint64_t halves[2];
    std::memcpy(halves, &seen, sizeof halves);
    if (((halves[0] | halves[1]) & 0x0101010101010101u * pc::kSyncBit) != 0) return false;
    for (unsigned j = 0;; j += 16) {
      if (j > kLast) j = kLast;
      const Sixteen raw = LoadSixteen(source + j);
      // SampleLevel: the level lines (bits 4 to 6) that read 1, counted as t - t / 2 - t / 4
      // of their value t.
      const Sixteen level = (raw >> 4 & 7) - (raw >> 5 & 3) - (raw >> 6 & 1);
      Sixteen out = LoadSixteen(dest + j);
      out = (out & keep) | static_cast<Sixteen>(level << shift);
      std::memcpy(dest + j, &out, sizeof out);
      if (j == kLast) return true;
    }
  }
#endif
  std::uint8_t seen = 0;
  for (unsigned j = 0; j < width; ++j) seen |= source[j];
  if (seen & pc::kSyncBit) return false;
  for (unsigned j = 0; j < width; ++j) {
    dest[j] = static_cast<std::uint8_t>((dest[j] & keep) | pc::SampleLevel(source[j]) << shift);
  }
  return true;
}

}  // namespace digitiser::kernels
