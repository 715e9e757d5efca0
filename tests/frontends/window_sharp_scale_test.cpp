// The window's sharp scaling: whole multiples first, the rest interpolated, so that no
// row or column of the PC's picture is shown more than another and edges stay crisp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "frontends/window/window_layout.h"
#include "frontends/window/window_sharp_scale.h"

namespace frontends {

using pc::RgbImage;

namespace {

// A `width` x `height` picture of 1-pixel rows (or columns), white and black in turn, as
// the dots of grabtext's shade characters are.
RgbImage Stripes(int width, int height, bool rows) {
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t level = ((rows ? y : x) % 2 == 0) ? 255 : 0;
      std::fill_n(&image.rgb[(std::size_t(y) * width + x) * 3], 3, level);
    }
  }
  return image;
}

// How much each source pixel shows along one axis of a scaling of `source` to `target`:
// the weights the target pixels give it, in target pixels.
std::vector<double> Weights(int source, int target) {
  std::vector<double> weight(source);
  for (int i = 0; i < target; ++i) {
    const SharpTap tap = SharpTapOf(i, target, source);
    weight[tap.first] += (256 - tap.weight) / 256.0;
    if (tap.weight) weight[tap.first + 1] += tap.weight / 256.0;
  }
  return weight;
}

struct Stretch {
  const char* name;
  int source, target;
};
// The default window's: grabtext's 640x400 at 1.5x by 1.8x, mode 13h's 320x200 at 3x by
// 3.6x; and a wide window, and a picture shown smaller than itself.
const Stretch kStretches[] = {
    {"640 to 960", 640, 960},   {"400 to 720", 400, 720},   {"200 to 720", 200, 720},
    {"320 to 1000", 320, 1000}, {"200 to 500", 200, 500},   {"400 to 300", 400, 300},
    {"320 to 333", 320, 333},   {"200 to 1080", 200, 1080},
};

// Every source row shows as much as every other (within an eighth of a pixel; the
// first and last within a pixel, as they have one neighbour), where nearest neighbour at
// 1.8x shows some twice and others once.
TEST(SharpScaleTest, EveryRowAndColumnKeepsTheSameWeight) {
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(s.name);
    const std::vector<double> weight = Weights(s.source, s.target);
    const double even = double(s.target) / s.source;
    for (int i = 1; i + 1 < s.source; ++i) {
      ASSERT_NEAR(weight[i], even, 0.125) << "source pixel " << i;
    }
    EXPECT_NEAR(weight.front(), even, 1.0);
    EXPECT_NEAR(weight.back(), even, 1.0);
  }
}

// Past a multiple of 2, each edge between two source pixels blends into at most two
// target pixels (the rest of the way after the multiple is less than 2x); the rest are the
// source pixels themselves.
TEST(SharpScaleTest, AnEdgeBlendsIntoOnePixelAtMost) {
  for (const Stretch& s : kStretches) {
    if (SharpMultiple(s.source, s.target) < 2) continue;
    SCOPED_TRACE(s.name);
    std::vector<int> blended(s.source);
    for (int i = 0; i < s.target; ++i) {
      const SharpTap tap = SharpTapOf(i, s.target, s.source);
      if (tap.weight) ++blended[tap.first];
    }
    EXPECT_LE(*std::max_element(blended.begin(), blended.end()), 2);
  }
}

// At whole multiples (and so with --scaling=integer in square pixels) it is nearest
// neighbour, pixel for pixel, and so for any part of the picture.
TEST(SharpScaleTest, AtWholeMultiplesIsNearestNeighbour) {
  const RgbImage picture = Stripes(320, 200, true);
  for (const PixelSize size : {PixelSize{320, 200}, {960, 600}, {1280, 800}, {640, 1000}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    std::vector<std::uint32_t> sharp, nearest;
    ScaleToXrgb(Filter::kSharp, picture, size.width, size.height, sharp);
    ScaleToXrgb(Filter::kNearest, picture, size.width, size.height, nearest);
    EXPECT_EQ(sharp, nearest);
  }
}

// Drawn in parts (the rectangles that changed), the picture is the one drawn whole.
TEST(SharpScaleTest, APartIsThatPartOfTheWhole) {
  RgbImage picture = Stripes(320, 200, false);
  for (std::size_t i = 0; i < picture.rgb.size(); ++i) picture.rgb[i] ^= std::uint8_t(i * 7);
  const int width = 1000, height = 700;
  std::vector<std::uint32_t> whole;
  ScaleToXrgb(Filter::kSharp, picture, width, height, whole);
  for (const PixelRect part : {PixelRect{0, 0, 1, 1}, {313, 97, 200, 301}, {999, 699, 1, 1}}) {
    std::vector<std::uint32_t> out(std::size_t(part.width) * part.height);
    ScaleSharpPartToXrgb(picture, width, height, part, out.data(), part.width);
    for (int y = 0; y < part.height; ++y) {
      for (int x = 0; x < part.width; ++x) {
        ASSERT_EQ(out[std::size_t(y) * part.width + x],
                  whole[std::size_t(part.y + y) * width + part.x + x])
            << "at " << part.x + x << "," << part.y + y;
      }
    }
  }
}

// A blend is the two pixels' mix, channel by channel: grabtext's white and black dot rows
// at 1.8x give greys between them, none darker or lighter than the two.
TEST(SharpScaleTest, BlendsTwoPixelsChannelByChannel) {
  RgbImage picture{2, 1, {0xFF, 0x00, 0x80, 0x00, 0xFF, 0x80}};
  std::vector<std::uint32_t> out;
  ScaleToXrgb(Filter::kSharp, picture, 3, 1, out);  // 1.5x: the middle pixel is half each
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0xFF0080u);
  EXPECT_EQ(out[2], 0x00FF80u);
  EXPECT_EQ(out[1], 0x7F7F80u);
}

}  // namespace
}  // namespace frontends
