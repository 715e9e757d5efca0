// Draws a screen snapshot into an RGB picture: a palette lookup a pixel in mode 13h, and
// in text mode one pass a glyph row.
#include "render/screen_render.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "render/text_font.h"

namespace render {

using pc::kGraphicsWidth;
using pc::RgbImage;
using pc::ScreenKind;
using pc::ScreenSnapshot;

namespace {

constexpr std::array<Rgb8, 16> kTextColours = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

constexpr int kBlankWidth = 640;
constexpr int kBlankHeight = 400;

RgbImage BlankImage(int width, int height) {
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  return image;
}

std::uint8_t* Put(std::uint8_t* out, const Rgb8& colour) {
  out[0] = colour.red;
  out[1] = colour.green;
  out[2] = colour.blue;
  return out + 3;
}

RgbImage RenderGraphics(const ScreenSnapshot& screen) {
  RgbImage image = BlankImage(kGraphicsWidth, pc::kGraphicsHeight);
  RenderGraphicsPart(screen, 0, 0, kGraphicsWidth, pc::kGraphicsHeight, image);
  return image;
}

RgbImage RenderText(const ScreenSnapshot& screen) {
  // Text memory holds `columns` cells a row; anything else is not a text mode we show.
  const int columns = std::clamp(screen.text_columns, 1, pc::kTextColumns);
  RgbImage image = BlankImage(columns * kCellWidth, pc::kTextRows * kCellHeight);
  std::uint8_t* out = image.rgb.data();
  for (int row = 0; row < pc::kTextRows; ++row) {
    const std::uint8_t* cells = screen.cells.data() + static_cast<std::size_t>(row) * columns * 2;
    for (int glyph_row = 0; glyph_row < kCellHeight; ++glyph_row) {
      for (int column = 0; column < columns; ++column) {
        const std::uint8_t code = cells[column * 2];
        const std::uint8_t attribute = cells[column * 2 + 1];
        // Bit 7 is blink, not bright background, as on a PC after reset.
        const Rgb8& fore = kTextColours[attribute & 15];
        const Rgb8& back = kTextColours[(attribute >> 4) & 7];
        const std::uint8_t bits = TextGlyphOf(code)[glyph_row];
        for (int x = 0; x < kCellWidth; ++x) out = Put(out, bits & (0x80 >> x) ? fore : back);
      }
    }
  }
  return image;
}

}  // namespace

void RenderGraphicsPart(const ScreenSnapshot& screen, int x, int y, int width, int height,
                        RgbImage& image) {
  std::array<Rgb8, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const pc::Colour6& reg = screen.palette[i];
    colours[i] = {Expand6To8(reg.red), Expand6To8(reg.green), Expand6To8(reg.blue)};
  }
  for (int row = y; row < y + height; ++row) {
    const std::size_t begin = static_cast<std::size_t>(row) * kGraphicsWidth + x;
    std::uint8_t* out = image.rgb.data() + 3 * begin;
    for (std::size_t i = begin; i < begin + static_cast<std::size_t>(width); ++i)
      out = Put(out, colours[screen.pixels[i]]);
  }
}

Rgb8 TextColour(unsigned index) {
  return kTextColours[index & 15];
}

RgbImage RenderScreen(const ScreenSnapshot& screen) {
  switch (screen.kind) {
    case ScreenKind::kGraphics:
      return RenderGraphics(screen);
    case ScreenKind::kText:
      return RenderText(screen);
    case ScreenKind::kBlank:
      break;
  }
  return BlankImage(kBlankWidth, kBlankHeight);
}

}  // namespace render
