#include "frontends/window/window_layout.h"

#include <algorithm>
#include <cstring>

namespace frontends {
namespace {

// The largest `shape_width`:`shape_height` rectangle that fits `width` x `height`, centred.
PixelRect FitShape(int width, int height, int shape_width, int shape_height) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  PixelRect rect;
  if (static_cast<long>(width) * shape_height <= static_cast<long>(height) * shape_width) {
    rect.width = width;
    rect.height = static_cast<int>(std::max(1L, long{width} * shape_height / shape_width));
  } else {
    rect.height = height;
    rect.width = static_cast<int>(std::max(1L, long{height} * shape_width / shape_height));
  }
  rect.x = (width - rect.width) / 2;
  rect.y = (height - rect.height) / 2;
  return rect;
}

// The source index under the centre of target pixel `target` of `target_size`.
int CentreSample(int target, int target_size, int source_size) {
  return static_cast<int>((2L * target + 1) * source_size / (2L * target_size));
}

}  // namespace

PixelRect FitFourByThree(int width, int height) {
  return FitShape(width, height, 4, 3);
}

PixelSize PictureUnit(PixelSize picture, Aspect aspect) {
  if (picture.width <= 0 || picture.height <= 0)
    picture = {pc::kGraphicsWidth, pc::kGraphicsHeight};
  if (aspect == Aspect::kSquare) return picture;
  return {picture.width, std::max(1, picture.width * 3 / 4)};
}

PixelRect PlacePicture(PixelSize window, PixelSize picture, Scaling scaling, Aspect aspect) {
  const PixelSize unit = PictureUnit(picture, aspect);
  const int width = std::max(window.width, 1), height = std::max(window.height, 1);
  const int multiple = std::min(width / unit.width, height / unit.height);
  if (scaling == Scaling::kFit || multiple < 1) {
    return FitShape(width, height, unit.width, unit.height);
  }
  const int placed_width = unit.width * multiple, placed_height = unit.height * multiple;
  return {(width - placed_width) / 2, (height - placed_height) / 2, placed_width, placed_height};
}

PixelSize OpeningWindowSize(PixelSize desktop, Aspect aspect) {
  const PixelSize unit = PictureUnit({pc::kGraphicsWidth, pc::kGraphicsHeight}, aspect);
  const long usable_width = long{desktop.width} * 8 / 10,
             usable_height = long{desktop.height} * 8 / 10;
  const long multiple =
      std::max(1L, std::min(usable_width / unit.width, usable_height / unit.height));
  return {static_cast<int>(unit.width * multiple), static_cast<int>(unit.height * multiple)};
}

void ScaleNearestPartToXrgb(const pc::RgbImage& source, int width, int height,
                            const PixelRect& part, std::uint32_t* out, int stride) {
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

void ScaleNearestToXrgb(const pc::RgbImage& source, int width, int height,
                        std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height);
  ScaleNearestPartToXrgb(source, width, height, {0, 0, width, height}, out.data(), width);
}

}  // namespace frontends
