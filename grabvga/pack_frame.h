// Packing the live picture into a movie frame.
#pragma once

#include "digitiser/digitiser.h"

namespace grabvga {

// Writes the picture ShowLive shows into Frame: for each group of four image lines, Width
// pairs of grey levels (line 4r sample j, then line 4r + 1 sample j), one 2 Width-byte row
// per group, while the group starts before the end of the image: 63 rows, 8 820 bytes.
// The rest of Frame is left as it is.
void PackFrame(digitiser::VgaDigitiser& d);

}  // namespace grabvga
