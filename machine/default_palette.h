// The colour registers as a mode set leaves them.
#pragma once

#include <array>

#include "pc/screen_snapshot.h"

namespace machine {

// The 16 text colours, 16 greys, then a 6x6x6 colour cube; the last 8 black.
std::array<pc::Colour6, 256> DefaultPalette();

}  // namespace machine
