#include "digitiser/decode.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "pc/printer_port.h"

namespace digitiser {
namespace {

// The first sample in [from, last) whose sync bit is `sync`, or `last` when there is none.
// Looks at eight samples at a time.
const std::uint8_t* FindSyncBit(const std::uint8_t* from, const std::uint8_t* last, bool sync) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kSyncBits = 0x8080808080808080u;
    for (; last - from >= 8; from += 8) {
      std::uint64_t samples;
      std::memcpy(&samples, from, sizeof samples);
      const std::uint64_t hits = (sync ? samples : ~samples) & kSyncBits;
      if (hits != 0) return from + std::countr_zero(hits) / 8;
    }
  }
  while (from != last && static_cast<bool>(*from & pc::kSyncBit) != sync) ++from;
  return from;
}

#if defined(__GNUC__)
// Sixteen samples as one value, which GCC and Clang compile to a vector register where the
// target has one.
using Sixteen = std::uint8_t __attribute__((vector_size(16)));

Sixteen LoadSixteen(const std::uint8_t* from) {
  Sixteen v;
  std::memcpy(&v, from, sizeof v);
  return v;
}
#endif

// A whole line of `width` (kWidth where not 0) picture samples, with no sync bit among them,
// stored at phase kPhase; false, with nothing stored, when a sample has the sync bit. For a
// kWidth of 16 or more, sixteen at a time: the last sixteen overlap the ones before, which
// they store again the same.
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
    if (((halves[0] | halves[1]) & 0x8080808080808080u) != 0) return false;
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
  // One pass to see that it is all picture, one that the compiler vectorises.
  std::uint8_t seen = 0;
  for (unsigned j = 0; j < width; ++j) seen |= source[j];
  if (seen & pc::kSyncBit) return false;
  for (unsigned j = 0; j < width; ++j) {
    dest[j] = static_cast<std::uint8_t>((dest[j] & keep) | pc::SampleLevel(source[j]) << shift);
  }
  return true;
}

// Decode at one phase, its shift known to the compiler, and the line width too where it is
// kWidth (0: `runtime_width`): the per-line loops then compile to whole vectors.
template <unsigned kPhase, unsigned kWidth>
void DecodeAt(std::uint16_t count, unsigned runtime_width, std::uint16_t image_size,
              std::span<std::uint8_t> image, std::span<const std::uint8_t> raw) {
  constexpr unsigned shift = 2 * kPhase;
  constexpr auto keep = static_cast<std::uint8_t>(~(3u << shift));
  const unsigned width = kWidth != 0 ? kWidth : runtime_width;

  const std::uint8_t* source = raw.data();
  const std::uint8_t* const source_end = source + std::min<std::size_t>(count, raw.size());
  std::uint8_t* dest = image.data() + kTableBytes;
  std::uint8_t* const end = dest + image_size;
#if defined(__GNUC__)
  // Right after the host wakes the machine, the image is seldom in any cache: asking for it
  // all first lets its misses overlap rather than come one after another.
  for (std::uint8_t* at = dest; at < end; at += 64) __builtin_prefetch(at, 1);
#endif

  while (dest < end) {
    // Seek the line: skip sync, drop the first picture sample.
    source = FindSyncBit(source, source_end, false);
    if (source == source_end) return;
    ++source;

    std::uint8_t* const line_end = dest + width;
    // The usual line, all picture.
    if (static_cast<std::size_t>(source_end - source) >= width &&
        StoreWholeLine<kPhase, kWidth>(source, width, dest)) {
      source += width;
      dest = line_end;
    }
    bool cut = false;
    while (dest < line_end) {
      if (source == source_end) return;
      const std::uint8_t sample = *source++;
      if (sample & pc::kSyncBit) {
        cut = true;
        break;
      }
      *dest = static_cast<std::uint8_t>((*dest & keep) | pc::SampleLevel(sample) << shift);
      ++dest;
    }
    if (cut) {
      // Cut short by the sync just read: the rest of the line reads level 0 at this phase.
      for (; dest < line_end; ++dest) *dest &= keep;
    } else {
      // A full line: pass over the rest of its picture up to and including the next sync.
      source = FindSyncBit(source, source_end, true);
      if (source == source_end) return;
      ++source;
    }
  }
}

template <unsigned kPhase>
void DecodeAtPhase(std::uint16_t count, std::uint16_t width, std::uint16_t image_size,
                   std::span<std::uint8_t> image, std::span<const std::uint8_t> raw) {
  // The widths of grabvga's and grabtext's builds.
  switch (width) {
    case 70:
      return DecodeAt<kPhase, 70>(count, width, image_size, image, raw);
    case 40:
      return DecodeAt<kPhase, 40>(count, width, image_size, image, raw);
    default:
      return DecodeAt<kPhase, 0>(count, width, image_size, image, raw);
  }
}

}  // namespace

void Decode(std::uint8_t phase, std::uint16_t count, std::uint16_t width, std::uint16_t image_size,
            std::span<std::uint8_t> image, std::span<const std::uint8_t> raw) {
  assert(image.size() >= std::size_t{kTableBytes} + image_size);
  assert(width != 0 && image_size % width == 0);
  switch (phase & 3u) {
    case 0:
      return DecodeAtPhase<0>(count, width, image_size, image, raw);
    case 1:
      return DecodeAtPhase<1>(count, width, image_size, image, raw);
    case 2:
      return DecodeAtPhase<2>(count, width, image_size, image, raw);
    default:
      return DecodeAtPhase<3>(count, width, image_size, image, raw);
  }
}

}  // namespace digitiser
