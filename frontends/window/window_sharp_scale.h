// Sharp scaling: each of the picture's pixels is first made a block of the largest whole
// multiple that fits (on each axis apart), and the rest of the way is linear
// interpolation. Edges stay crisp (past a multiple of 2 an edge between two pixels blends
// over one or two window pixels, what is left after the multiple), and every row and
// column of the picture keeps the same weight, where nearest neighbour at 1.8x shows some
// rows twice and others once. At a whole multiple it is nearest neighbour.
#pragma once

#include <cstdint>
#include <vector>

#include "frontends/window/window_layout.h"

namespace frontends {

// The whole multiple that a sharp scaling of `source` pixels to `target` scales each pixel
// by first: at least 1.
int SharpMultiple(int source, int target);

// Where target pixel `target` of a sharp scaling of `source_size` to `target_size` pixels
// (each >= 1) takes its colour from: source pixel `first`, mixed with `weight` / 256 of
// the next one (which is `first` again at the last pixel).
struct SharpTap {
  int first = 0;
  int weight = 0;  // 0 to 255
  friend bool operator==(const SharpTap&, const SharpTap&) = default;
};
SharpTap SharpTapOf(int target, int target_size, int source_size);

// The taps of every column and row of a sharp scaling of a `source` picture to `target`,
// made once for the two sizes (Refresh makes them again when either changes).
struct SharpAxes {
  PixelSize source, target;
  std::vector<SharpTap> columns, rows;
  void Refresh(PixelSize source_size, PixelSize target_size);
};

// As ScaleNearestPartToXrgb, scaled sharp; `axes` as Refresh made them for the sizes.
void ScaleSharpPartToXrgb(const pc::RgbImage& source, const SharpAxes& axes, const PixelRect& part,
                          std::uint32_t* out, int stride);
void ScaleSharpPartToXrgb(const pc::RgbImage& source, int width, int height, const PixelRect& part,
                          std::uint32_t* out, int stride);

// Either, as `filter` says.
void ScalePartToXrgb(Filter filter, const pc::RgbImage& source, int width, int height,
                     const PixelRect& part, std::uint32_t* out, int stride);
void ScaleToXrgb(Filter filter, const pc::RgbImage& source, int width, int height,
                 std::vector<std::uint32_t>& out);

// The source pixels whose colours a window pixel in `source` takes some of, as
// ScaledRect's source: one more on each side in a sharp scaling, clamped to the picture.
PixelRect SourceReach(Filter filter, const PixelRect& source, int source_width, int source_height);

}  // namespace frontends
