// Mode 13h as real pixels in the terminal: the whole 320x200 screen at square pixels,
// scaled by a whole number to fit the pane, sent as sixel images (through libsixel, with
// the colour registers as the palette) or through the kitty graphics protocol. After the
// first picture only the part that changed is sent, from the cell where it begins. Pure:
// the bytes are returned, never written.
#pragma once

#include <string>
#include <vector>

#include "pc/screen_snapshot.h"

namespace frontends {

// The size of one terminal cell in pixels.
struct CellPixels {
  int width = 0, height = 0;
  friend bool operator==(const CellPixels&, const CellPixels&) = default;
};

// A cell larger than this is no terminal's: its size is taken as unknown.
inline constexpr int kLargestCell = 200;

// The size of a cell of a text area of `width` x `height` pixels and `columns` x `rows`
// cells; 0x0 when unknown (no pixels given, or a cell larger than kLargestCell).
CellPixels CellSize(int width, int height, int columns, int rows);

// The largest image drawn where the terminal does not say what it takes (and always with
// kitty, which does not say), and the largest believed when it does.
inline constexpr CellPixels kLargestUnsaidImage{4096, 4096};
inline constexpr int kLargestImageSide = 16384;
// The most pixels of the scaled picture built at once: a larger part is sent in bands.
inline constexpr long kLargestBuiltPart = 4096L * 4096L;

// Where the picture goes: `scale` times 320x200 from the top left cell, covering `columns`
// x `rows` cells. `scale` is 0 when not even 1x fits.
struct ImagePlace {
  int scale = 0;
  int columns = 0, rows = 0;
  friend bool operator==(const ImagePlace&, const ImagePlace&) = default;
};

// The largest whole multiple of 320x200 that fits `columns` x `rows` cells of `cell`, with
// the bottom row kept free so that drawing down to it never scrolls the terminal, and
// within `largest` pixels (the terminal's own limit, at most kLargestImageSide a side; 0x0
// when it does not say: kLargestUnsaidImage).
ImagePlace FitImage(int columns, int rows, CellPixels cell, CellPixels largest = {});

// Pixels of mode 13h: columns left..right-1, rows top..bottom-1.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
inline constexpr PixelRect kWholeScreen{0, 0, pc::kGraphicsWidth, pc::kGraphicsHeight};

// The smallest rectangle that holds every pixel whose colour differs between `shown` and
// `next` (all of them when a colour register changed).
PixelRect ChangedPixels(const pc::ScreenSnapshot& shown, const pc::ScreenSnapshot& next);

// The part of the scaled picture that `changed` falls in, in whole cells (so that an image
// can be put at its first, and a terminal that keeps images by cells, as mlterm does, keeps
// nothing stale in its last), up to the picture's edge: in pixels of the scaled picture.
PixelRect ScaledPart(const PixelRect& changed, int scale, CellPixels cell);

// The scaled picture's pixels in `part` as colour register numbers, row by row.
std::string ScaledIndices(const pc::ScreenSnapshot& screen, int scale, const PixelRect& part);

// The bands of whole cells, each of whole sixel bands but the last, that `part` is sent in
// so that none has more than kLargestBuiltPart pixels: `part` itself when it has no more.
std::vector<PixelRect> SixelBands(const PixelRect& part, CellPixels cell);

// For each of `part`'s sixel bands, the cursor move to the cell where it begins and the
// sixel image that draws it, in the colour registers of `screen` (only those it uses),
// without dithering; the last image goes on by whole cells below `part` until it is whole
// sixel bands, or to the picture's bottom.
std::string SixelPart(const pc::ScreenSnapshot& screen, int scale, CellPixels cell,
                      const PixelRect& part);

// The kitty graphics protocol. The image has id kKittyImageId; it is sent whole once, at
// the top left cell, and then edited in place with the parts that change.
inline constexpr int kKittyImageId = 7013;
std::string KittyWhole(const pc::ScreenSnapshot& screen, int scale);
std::string KittyPart(const pc::ScreenSnapshot& screen, int scale, const PixelRect& part);
// Deletes the image and frees its data in the terminal.
std::string KittyDelete();

}  // namespace frontends
