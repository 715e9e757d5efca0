#include "frontends/window/window_layout.h"

#include <algorithm>
#include <cstring>

namespace pc {

PixelRect FitFourByThree(int width, int height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  PixelRect rect;
  if (static_cast<long>(width) * 3 <= static_cast<long>(height) * 4) {
    rect.width = width;
    rect.height = std::max(1, width * 3 / 4);
  } else {
    rect.height = height;
    rect.width = std::max(1, height * 4 / 3);
  }
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

namespace {

// The source index under the centre of target pixel `target` of `target_size`.
int CentreSample(int target, int target_size, int source_size) {
  return static_cast<int>((2L * target + 1) * source_size / (2L * target_size));
}

}  // namespace

void ScaleNearestPartToXrgb(const RgbImage& source, int width, int height, const PixelRect& part,
                            std::uint32_t* out, int stride) {
  if (source.width <= 0 || source.height <= 0) {
    for (int y = 0; y < part.height; ++y)
      std::fill_n(out + static_cast<std::size_t>(y) * stride, part.width, 0u);
    return;
  }
  std::vector<int> columns(part.width);
  for (int x = 0; x < part.width; ++x) {
    columns[x] = CentreSample(part.x + x, width, source.width) * 3;
  }
  int previous_row = -1;
  for (int y = 0; y < part.height; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    const int source_row = CentreSample(part.y + y, height, source.height);
    if (source_row == previous_row) {
      std::memcpy(row, row - stride, sizeof(std::uint32_t) * part.width);
      continue;
    }
    const std::uint8_t* from =
        source.rgb.data() + static_cast<std::size_t>(source_row) * source.width * 3;
    for (int x = 0; x < part.width; ++x) {
      const std::uint8_t* pixel = from + columns[x];
      row[x] = std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
    }
    previous_row = source_row;
  }
}

void ScaleNearestToXrgb(const RgbImage& source, int width, int height,
                        std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height);
  ScaleNearestPartToXrgb(source, width, height, {0, 0, width, height}, out.data(), width);
}

}  // namespace pc
