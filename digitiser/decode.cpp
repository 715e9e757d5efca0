#include "digitiser/decode.h"

#include <algorithm>
#include <cassert>

#include "digitiser/kernels/find_sync_bit.h"
#include "digitiser/kernels/prefetch.h"
#include "digitiser/kernels/whole_line.h"
#include "pc/printer_port.h"

namespace digitiser {
namespace {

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
  kernels::PrefetchForWrite(dest, image_size);

  while (dest < end) {
    // Seek the line: skip sync, drop the first picture sample.
    source = kernels::FindSyncBit(source, source_end, false);
    if (source == source_end) return;
    ++source;

    std::uint8_t* const line_end = dest + width;
    // The usual line, all picture.
    if (static_cast<std::size_t>(source_end - source) >= width &&
        kernels::StoreWholeLine<kPhase, kWidth>(source, width, dest)) {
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
      source = kernels::FindSyncBit(source, source_end, true);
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
