#include "grabvga/show_live.h"

namespace grabvga {

void ShowLive(const digitiser::VgaDigitiser& d, pc::Services& pc) {
  const unsigned q = d.Phase & 1u;
  // Held here: for all the compiler knows the screen's stores could alias the digitiser's
  // fields, which it would then read again after every store.
  const unsigned width = d.Width;
  const std::uint8_t* const image = d.Image;  // starts with the table copy
  const std::uint8_t* source = image + digitiser::kTableBytes + q * width;
  const std::uint8_t* const end = image + digitiser::kTableBytes + d.ImageSize;
  std::uint8_t* row = pc.GraphicsMemory() + q;
  for (; source < end; source += 4 * width, row += pc::kGraphicsWidth) {
    // One line shown, three passed over.
    for (unsigned j = 0; j < width; ++j) row[2 * j] = image[source[j]];
  }
}

}  // namespace grabvga
