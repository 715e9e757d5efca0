// Draws a screen snapshot as a PC monitor would show it: mode 13h as 320x200
// through the colour registers, text mode as cells of 8x16 pixels (GNU Unifont's
// glyphs, render/text_font.h) in the 16 PC colours.
#pragma once

#include <cstdint>

#include "pc/screen_snapshot.h"

namespace render {

struct Rgb8 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// A 0..63 colour register gun as 0..255.
constexpr std::uint8_t Expand6To8(std::uint8_t gun) {
  return static_cast<std::uint8_t>((gun & 63u) << 2 | (gun & 63u) >> 4);
}

// The 16 text-mode colours (attribute nibbles 0..15).
Rgb8 TextColour(unsigned index);

inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;

// 320x200 for mode 13h; text_columns*8 x 25*16 for text mode; a black 640x400 when blank.
pc::RgbImage RenderScreen(const pc::ScreenSnapshot& screen);

// Draws the pixels of mode 13h `screen` in columns [x, x + width) of rows [y, y + height)
// into `image`, a 320x200 picture, as RenderScreen draws them.
void RenderGraphicsPart(const pc::ScreenSnapshot& screen, int x, int y, int width, int height,
                        pc::RgbImage& image);

}  // namespace render
