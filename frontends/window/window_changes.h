// What changed between two pictures and where that lands in the scaled picture, so that
// the window draws only those parts again. Pure.
#pragma once

#include <vector>

#include "frontends/window/window_layout.h"
#include "pc/screen_snapshot.h"

namespace frontends {

// The rectangles of `after` that differ from `before`: one per run of changed rows, as
// wide as the changes in it. All of `after` when the sizes differ; none when alike.
std::vector<PixelRect> ChangedRects(const pc::RgbImage& before, const pc::RgbImage& after);

// For two mode 13h snapshots with the same colour registers, the rectangles of the
// picture whose pixels differ, found in the pixels themselves as ChangedRects finds them
// in pictures (a pixel changed to another register of the same colour counts as changed).
std::vector<PixelRect> ChangedGraphicsRects(const pc::ScreenSnapshot& before,
                                            const pc::ScreenSnapshot& after);

// The pixels of a `width` x `height` scaling of a `source_width` x `source_height` picture
// (as ScaleNearestToXrgb scales it) that show the source pixels in `source`.
PixelRect ScaledRect(const PixelRect& source, int source_width, int source_height, int width,
                     int height);

}  // namespace frontends
