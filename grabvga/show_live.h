// The live picture of grabvga: one column parity of the image per capture.
#pragma once

#include "digitiser/digitiser.h"
#include "pc/pc_services.h"

namespace grabvga {

// Draws the grey levels of image lines 4r + q (q = Phase and 1) into screen row r, columns
// q, q + 2, ..., q + 2 (Width - 1) of graphics memory: 63 rows, 140 columns in all.
void ShowLive(const digitiser::VgaDigitiser& d, pc::Services& services);

}  // namespace grabvga
