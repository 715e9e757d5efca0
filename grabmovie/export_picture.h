// The size export writes the player's pictures at, and the nearest-neighbour resampling
// to it: whole pixels repeated, rows repeated whole, no new greys.
#pragma once

#include <cstdint>
#include <vector>

namespace grabmovie {

struct PictureSize {
  int width = 0;
  int height = 0;
};

// A picture of `width` x `height` at `scale` (1 to 16), its rows 1.2 times as tall as wide
// when `four_by_three` (as a VGA screen shows its 200 rows), to the nearest even height;
// width and height rounded up to even when `even` (encoders that need it).
PictureSize ExportSize(int width, int height, int scale, bool four_by_three, bool even);

// Nearest-neighbour resampling of `picture` (width x height) to out_width x out_height.
class Resampler {
 public:
  Resampler(int width, int height, int out_width, int out_height);

  const std::uint8_t* operator()(const std::vector<std::uint8_t>& picture);

 private:
  int width_;
  int out_width_;
  std::vector<int> columns_, rows_;
  std::vector<std::uint8_t> out_;
};

}  // namespace grabmovie
