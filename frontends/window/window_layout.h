// Where the PC's picture goes in the window and how it is scaled there: in VGA's 4:3 or
// in the picture's own square pixels, filling the window or in whole multiples, centred
// with black bars; nearest neighbour here, sharp in window_sharp_scale.h.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/screen_snapshot.h"

namespace frontends {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct PixelSize {
  int width = 0, height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

enum class Scaling : std::uint8_t {
  kFit,      // the largest place of the picture's shape that fits the window
  kInteger,  // the largest whole multiple of the picture's shape that fits
};

enum class Aspect : std::uint8_t {
  kFourByThree,  // as a VGA monitor shows it: mode 13h's 320x200 as 320x240
  kSquare,       // the picture's own pixels, square: 320:200
};

enum class Filter : std::uint8_t {
  kSharp,    // each pixel by the largest whole multiple that fits, the rest interpolated
  kNearest,  // each window pixel the picture's pixel under its centre
};

// The window sizes that --window accepts, and the window's smallest size.
inline constexpr PixelSize kMinimumWindow{320, 200};
inline constexpr int kMaximumWindowSide = 16384;

// The largest 4:3 rectangle that fits `width` x `height` pixels (each >= 1), centred.
PixelRect FitFourByThree(int width, int height);

// The picture's shape at 1x: `picture` (320x200 when empty) as the aspect shows it, so
// 320x240 for mode 13h in 4:3.
PixelSize PictureUnit(PixelSize picture, Aspect aspect);

// Where a picture of size `picture` goes in a `window` (each side >= 1), centred. Integer
// scaling falls back to fitting when not even 1x fits.
PixelRect PlacePicture(PixelSize window, PixelSize picture, Scaling scaling, Aspect aspect);

// The window's first size: the largest whole multiple of mode 13h's unit in `aspect` that
// fits 80 % of `desktop`, and at least 1x.
PixelSize OpeningWindowSize(PixelSize desktop, Aspect aspect);

// Scales `source` to `width` x `height` (each >= 1): each target pixel takes the source
// pixel under its centre. Writes 0x00RRGGBB pixels, row by row, into `out`.
void ScaleNearestToXrgb(const pc::RgbImage& source, int width, int height,
                        std::vector<std::uint32_t>& out);
// Only the pixels of `part` (inside width x height) of the same, into rows of `stride`
// pixels from `out`, which stands for the top left of `part`.
void ScaleNearestPartToXrgb(const pc::RgbImage& source, int width, int height,
                            const PixelRect& part, std::uint32_t* out, int stride);

}  // namespace frontends
