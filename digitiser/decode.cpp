#include "digitiser/decode.h"

#include <algorithm>
#include <cassert>

#include "platform/printer_port.h"

namespace digitiser {

void Decode(std::uint8_t phase, std::uint16_t count, std::uint16_t width, std::uint16_t image_size,
            std::span<std::uint8_t> image, std::span<const std::uint8_t> raw) {
  assert(image.size() >= std::size_t{kTableBytes} + image_size);
  assert(width != 0 && image_size % width == 0);
  const unsigned shift = 2 * (phase & 3u);
  const auto keep = static_cast<std::uint8_t>(~(3u << shift));

  const std::uint8_t* source = raw.data();
  const std::uint8_t* const source_end = source + std::min<std::size_t>(count, raw.size());
  std::uint8_t* dest = image.data() + kTableBytes;
  std::uint8_t* const end = dest + image_size;

  // Every read goes through here; false once the samples have run out.
  std::uint8_t sample = 0;
  auto next = [&] {
    if (source == source_end) return false;
    sample = *source++;
    return true;
  };

  while (dest < end) {
    // Seek the line: skip sync, drop the first picture sample.
    do {
      if (!next()) return;
    } while (sample & pc::kSyncBit);

    std::uint8_t* const line_end = dest + width;
    while (dest < line_end) {
      if (!next()) return;
      if (sample & pc::kSyncBit) break;
      *dest = static_cast<std::uint8_t>((*dest & keep) | pc::SampleLevel(sample) << shift);
      ++dest;
    }
    if (dest == line_end) {
      // A full line: pass over the rest of its picture up to and including the next sync.
      do {
        if (!next()) return;
      } while (!(sample & pc::kSyncBit));
    } else {
      // Cut short by the sync just read: the rest of the line reads level 0 at this phase.
      for (; dest < line_end; ++dest) *dest &= keep;
    }
  }
}

}  // namespace digitiser
