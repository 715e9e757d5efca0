// Scaled mode 13h pixels as sixel images and kitty graphics commands.
#include "frontends/terminal/private/terminal_image.h"

#include <sixel.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "render/screen_render.h"
#include "render/terminal_sequences.h"

namespace frontends {

using pc::kGraphicsHeight;
using pc::kGraphicsWidth;
using pc::ScreenSnapshot;
using render::Expand6To8;
using render::Rgb8;
namespace terminal = render::terminal;

namespace {

int CeilDiv(int a, int b) {
  return (a + b - 1) / b;
}

Rgb8 RegisterColour(const ScreenSnapshot& screen, std::uint8_t index) {
  const pc::Colour6& reg = screen.palette[index];
  return {Expand6To8(reg.red), Expand6To8(reg.green), Expand6To8(reg.blue)};
}

extern "C" int AppendSixel(char* data, int size, void* priv) {
  static_cast<std::string*>(priv)->append(data, static_cast<std::size_t>(size));
  return 0;
}

std::string Base64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = group << 8 | (j < left ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      out += j <= left ? kDigits[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return out;
}

// The RGB of the scaled picture's pixels in `part`, compressed with zlib.
std::string CompressedRgb(const ScreenSnapshot& screen, int scale, const PixelRect& part) {
  const std::string indices = ScaledIndices(screen, scale, part);
  std::string rgb(indices.size() * 3, '\0');
  std::array<Rgb8, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = RegisterColour(screen, static_cast<std::uint8_t>(i));
  }
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const Rgb8& colour = colours[static_cast<std::uint8_t>(indices[i])];
    rgb[3 * i] = static_cast<char>(colour.red);
    rgb[3 * i + 1] = static_cast<char>(colour.green);
    rgb[3 * i + 2] = static_cast<char>(colour.blue);
  }
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(rgb.data()), static_cast<uLong>(rgb.size()), 1);
  packed.resize(size);
  return packed;
}

// One kitty graphics command with `keys` and `payload`, in chunks of at most 4096 bytes of
// base64, as the protocol wants; replies are turned off (q=2) so that none reads as keys.
// Each chunk after the first carries `repeated`: kitty 0.26 (Debian 12's) takes the later
// chunks of a frame edit that do not say a=f for an image of their own, which then replaces
// the whole picture.
std::string KittyCommand(const std::string& keys, const std::string& payload,
                         const std::string& repeated = "") {
  constexpr std::size_t kChunk = 4096;
  const std::string encoded = Base64(payload);
  std::string out;
  std::size_t at = 0;
  do {
    const std::size_t length = std::min(kChunk, encoded.size() - at);
    const bool more = at + length < encoded.size();
    out += terminal::kKittyGraphics;
    out += at == 0 ? keys + "," : repeated;
    out += "q=2,";
    out += more ? "m=1;" : "m=0;";
    out.append(encoded, at, length);
    out += terminal::kStringTerminator;
    at += length;
  } while (at < encoded.size());
  return out;
}

// One image of SixelPart, of no more than kLargestBuiltPart pixels but the bands it grows by.
std::string SixelImage(const ScreenSnapshot& screen, int scale, CellPixels cell,
                       const PixelRect& asked) {
  // Konsole draws an image in whole sixel bands of six rows and paints the rows past its
  // height in register 0, which left dashes of the bar's colour under the picture and black
  // lines through the status rows. So the part grows by whole cells (mlterm keeps images by
  // cells) until it is whole bands, or to the picture's bottom, below which those rows are
  // outside the picture; the rows it grows by are drawn as they are now.
  PixelRect part = asked;
  const int picture_bottom = kGraphicsHeight * scale;
  while ((part.bottom - part.top) % 6 != 0 && part.bottom < picture_bottom) {
    part.bottom = std::min(part.bottom + cell.height, picture_bottom);
  }
  std::string indices = ScaledIndices(screen, scale, part);
  // Only the registers the part uses, numbered from 0, so that the image defines few colours.
  std::array<int, 256> number;
  number.fill(-1);
  std::vector<unsigned char> palette;
  for (char& pixel : indices) {
    const auto reg = static_cast<std::uint8_t>(pixel);
    if (number[reg] < 0) {
      number[reg] = static_cast<int>(palette.size() / 3);
      const Rgb8 colour = RegisterColour(screen, reg);
      palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
    }
    pixel = static_cast<char>(number[reg]);
  }
  std::string out = terminal::CursorTo(part.left / cell.width, part.top / cell.height);
  sixel_dither_t* dither = nullptr;
  sixel_output_t* output = nullptr;
  const int colours = static_cast<int>(palette.size() / 3);
  if (SIXEL_SUCCEEDED(sixel_dither_new(&dither, colours, nullptr)) &&
      SIXEL_SUCCEEDED(sixel_output_new(&output, AppendSixel, &out, nullptr))) {
    sixel_dither_set_palette(dither, palette.data());
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    sixel_dither_set_diffusion_type(dither, SIXEL_DIFFUSE_NONE);
    sixel_output_set_encode_policy(output, SIXEL_ENCODEPOLICY_FAST);
    sixel_encode(reinterpret_cast<unsigned char*>(indices.data()), part.right - part.left,
                 part.bottom - part.top, 8, dither, output);
  }
  if (output) sixel_output_unref(output);
  if (dither) sixel_dither_unref(dither);
  return out;
}

std::string KittyData(const ScreenSnapshot& screen, int scale, const PixelRect& part,
                      const std::string& keys, const std::string& repeated = "") {
  return KittyCommand(keys + ",f=24,o=z,s=" + std::to_string(part.right - part.left) +
                          ",v=" + std::to_string(part.bottom - part.top),
                      CompressedRgb(screen, scale, part), repeated);
}

}  // namespace

CellPixels CellSize(int width, int height, int columns, int rows) {
  if (width <= 0 || height <= 0 || columns <= 0 || rows <= 0) return {};
  const CellPixels cell{width / columns, height / rows};
  if (cell.width <= 0 || cell.height <= 0 || cell.width > kLargestCell ||
      cell.height > kLargestCell) {
    return {};
  }
  return cell;
}

ImagePlace FitImage(int columns, int rows, CellPixels cell, CellPixels largest) {
  if (cell.width <= 0 || cell.height <= 0 || columns <= 0 || rows <= 1) return {};
  if (largest.width <= 0 || largest.height <= 0) largest = kLargestUnsaidImage;
  const long wide = std::min<long>(largest.width, kLargestImageSide);
  const long high = std::min<long>(largest.height, kLargestImageSide);
  const long scale = std::min({static_cast<long>(columns) * cell.width / kGraphicsWidth,
                               static_cast<long>(rows - 1) * cell.height / kGraphicsHeight,
                               wide / kGraphicsWidth, high / kGraphicsHeight});
  if (scale <= 0) return {};
  const int whole = static_cast<int>(scale);
  return {whole, CeilDiv(kGraphicsWidth * whole, cell.width),
          CeilDiv(kGraphicsHeight * whole, cell.height)};
}

PixelRect ChangedPixels(const ScreenSnapshot& shown, const ScreenSnapshot& next) {
  if (shown.palette != next.palette) return kWholeScreen;
  PixelRect changed{kGraphicsWidth, kGraphicsHeight, 0, 0};
  for (int y = 0; y < kGraphicsHeight; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * kGraphicsWidth;
    const auto a = shown.pixels.begin() + static_cast<std::ptrdiff_t>(start);
    const auto b = next.pixels.begin() + static_cast<std::ptrdiff_t>(start);
    const auto [first, ignored] = std::mismatch(a, a + kGraphicsWidth, b);
    if (first == a + kGraphicsWidth) continue;
    int last = kGraphicsWidth;
    while (a[last - 1] == b[last - 1]) --last;
    changed.left = std::min(changed.left, static_cast<int>(first - a));
    changed.right = std::max(changed.right, last);
    changed.top = std::min(changed.top, y);
    changed.bottom = y + 1;
  }
  return changed.empty() ? PixelRect{} : changed;
}

PixelRect ScaledPart(const PixelRect& changed, int scale, CellPixels cell) {
  if (changed.empty() || scale <= 0) return {};
  return {changed.left * scale / cell.width * cell.width,
          changed.top * scale / cell.height * cell.height,
          std::min(CeilDiv(changed.right * scale, cell.width) * cell.width, kGraphicsWidth * scale),
          std::min(CeilDiv(changed.bottom * scale, cell.height) * cell.height,
                   kGraphicsHeight * scale)};
}

std::string ScaledIndices(const ScreenSnapshot& screen, int scale, const PixelRect& part) {
  const int width = part.right - part.left;
  std::string out(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(part.bottom - part.top), '\0');
  char* at = out.data();
  for (int y = part.top; y < part.bottom; ++y) {
    const std::uint8_t* line = &screen.pixels[static_cast<std::size_t>(y / scale) * kGraphicsWidth];
    if (y > part.top && y / scale == (y - 1) / scale) {  // the same source row: copy the last
      std::copy(at - width, at, at);
      at += width;
      continue;
    }
    for (int x = part.left; x < part.right; ++x) *at++ = static_cast<char>(line[x / scale]);
  }
  return out;
}

std::vector<PixelRect> SixelBands(const PixelRect& part, CellPixels cell) {
  if (part.empty()) return {};
  const long width = part.right - part.left;
  const long height = part.bottom - part.top;
  if (width * height <= kLargestBuiltPart || cell.height <= 0) return {part};
  // Whole cells and whole sixel bands, as many as fit the limit (one such step at least).
  const long step = std::lcm(static_cast<long>(cell.height), 6L);
  const long rows = std::max(step, kLargestBuiltPart / width / step * step);
  std::vector<PixelRect> bands;
  for (long top = part.top; top < part.bottom; top += rows) {
    bands.push_back({part.left, static_cast<int>(top), part.right,
                     static_cast<int>(std::min<long>(top + rows, part.bottom))});
  }
  return bands;
}

std::string SixelPart(const ScreenSnapshot& screen, int scale, CellPixels cell,
                      const PixelRect& part) {
  std::string out;
  for (const PixelRect& band : SixelBands(part, cell)) {
    out += SixelImage(screen, scale, cell, band);
  }
  return out;
}

std::string KittyWhole(const ScreenSnapshot& screen, int scale) {
  const PixelRect all{0, 0, kGraphicsWidth * scale, kGraphicsHeight * scale};
  // Shown at the top left cell at its own pixel size, the cursor left where it was.
  return terminal::CursorTo(0, 0) +
         KittyData(screen, scale, all, "a=T,i=" + std::to_string(kKittyImageId) + ",p=1,C=1");
}

std::string KittyPart(const ScreenSnapshot& screen, int scale, const PixelRect& part) {
  if (part.empty()) return "";
  // Frame 1 is the image itself: its pixels in `part` are replaced.
  return KittyData(screen, scale, part,
                   "a=f,r=1,i=" + std::to_string(kKittyImageId) +
                       ",x=" + std::to_string(part.left) + ",y=" + std::to_string(part.top),
                   "a=f,r=1,");
}

std::string KittyDelete() {
  return std::string(terminal::kKittyGraphics) + "a=d,d=I,i=" + std::to_string(kKittyImageId) +
         ",q=2" + std::string(terminal::kStringTerminator);
}

}  // namespace frontends
