#include "grabvga/show_live.h"

#include <cassert>
#include <cstring>

#include "digitiser/kernels/grey_line.h"
#include "digitiser/kernels/prefetch.h"

namespace grabvga {

void ShowLive(const digitiser::VgaDigitiser& d, pc::Services& services) {
  const unsigned q = d.Phase & 1u;
  // Held here: for all the compiler knows the screen's stores could alias the digitiser's
  // fields, which it would then read again after every store.
  const unsigned width = d.Width;
  const std::uint8_t* const image = d.Image;  // starts with the table copy
  const std::uint8_t* source = image + digitiser::kTableBytes + q * width;
  const std::uint8_t* const end = image + digitiser::kTableBytes + d.ImageSize;
  std::uint8_t* row = services.GraphicsMemory() + q;
  assert(2 * width <= pc::kGraphicsWidth);
  // The shown rows, asked for before they are written.
  std::uint8_t* ahead = row;
  for (const std::uint8_t* from = source; from < end; from += 4 * width) {
    digitiser::kernels::PrefetchForWrite(ahead, 2 * width);
    ahead += pc::kGraphicsWidth;
  }
  // The table copy is IntensityTable, whose grey levels the kernel computes rather than looks
  // up, unless the program's image says otherwise.
  const bool intensity_table =
      std::memcmp(image, digitiser::IntensityTable.data(), digitiser::kTableBytes) == 0;
  for (; source < end; source += 4 * width, row += pc::kGraphicsWidth) {
    // One line shown, three passed over.
    if (intensity_table) {
      digitiser::kernels::ShowIntensityLine(source, width, row);
    } else {
      digitiser::kernels::plain::ShowGreyLine(image, source, width, row);
    }
  }
}

}  // namespace grabvga
