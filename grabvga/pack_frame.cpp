#include "grabvga/pack_frame.h"

namespace grabvga {

void PackFrame(digitiser::VgaDigitiser& d) {
  const unsigned width = d.Width;             // held: the frame's stores could alias it
  const std::uint8_t* const image = d.Image;  // starts with the table copy
  const std::uint8_t* source = image + digitiser::kTableBytes;
  const std::uint8_t* const end = source + d.ImageSize;
  std::uint8_t* dest = d.Frame;
  for (; source < end; source += 4 * width, dest += 2 * width) {
    // Lines 4r + 2 and 4r + 3 are passed over.
    for (unsigned j = 0; j < width; ++j) {
      dest[2 * j] = image[source[j]];
      dest[2 * j + 1] = image[source[width + j]];
    }
  }
}

}  // namespace grabvga
