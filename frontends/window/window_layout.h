// Where the PC's picture goes in the window and how it is scaled there: stretched to
// 4:3 whatever its own size, centred with black bars, nearest neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/screen_snapshot.h"

namespace pc {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The largest 4:3 rectangle that fits `width` x `height` pixels (each >= 1), centred.
PixelRect FitFourByThree(int width, int height);

// Scales `source` to `width` x `height` (each >= 1): each target pixel takes the source
// pixel under its centre. Writes 0x00RRGGBB pixels, row by row, into `out`.
void ScaleNearestToXrgb(const RgbImage& source, int width, int height,
                        std::vector<std::uint32_t>& out);
// Only the pixels of `part` (inside width x height) of the same, into rows of `stride`
// pixels from `out`, which stands for the top left of `part`.
void ScaleNearestPartToXrgb(const RgbImage& source, int width, int height, const PixelRect& part,
                            std::uint32_t* out, int stride);

}  // namespace pc
