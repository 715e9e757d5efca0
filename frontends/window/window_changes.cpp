#include "frontends/window/window_changes.h"

#include <algorithm>
#include <cstring>

namespace pc {
namespace {

// The first of `target_size` target pixels whose centre falls on source pixel `source` or
// beyond, in a scaling of `source_size` pixels (ScaleNearestToXrgb's centre rule).
int FirstTargetAt(int source, int target_size, int source_size) {
  const long numerator = 2L * target_size * source - source_size;
  if (numerator <= 0) return 0;
  const long first = (numerator + 2L * source_size - 1) / (2L * source_size);
  return static_cast<int>(std::min<long>(first, target_size));
}

// The rectangles where rows of `width` pixels of `bytes` bytes each differ between
// `old_rows` and `new_rows`: one per run of changed rows, as wide as the changes in it.
std::vector<PixelRect> ChangedRows(const std::uint8_t* old_rows, const std::uint8_t* new_rows,
                                   int width, int height, std::size_t bytes) {
  std::vector<PixelRect> rects;
  const std::size_t row_bytes = bytes * width;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* a = old_rows + y * row_bytes;
    const std::uint8_t* b = new_rows + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    int first = 0, last = width - 1;
    while (std::memcmp(a + bytes * first, b + bytes * first, bytes) == 0) ++first;
    while (std::memcmp(a + bytes * last, b + bytes * last, bytes) == 0) --last;
    PixelRect* run = rects.empty() ? nullptr : &rects.back();
    if (run && run->y + run->height == y) {
      const int right = std::max(run->x + run->width, last + 1);
      run->x = std::min(run->x, first);
      run->width = right - run->x;
      ++run->height;
    } else {
      rects.push_back({first, y, last + 1 - first, 1});
    }
  }
  return rects;
}

}  // namespace

std::vector<PixelRect> ChangedRects(const RgbImage& before, const RgbImage& after) {
  if (before.width != after.width || before.height != after.height) {
    return {{0, 0, after.width, after.height}};
  }
  return ChangedRows(before.rgb.data(), after.rgb.data(), after.width, after.height, 3);
}

std::vector<PixelRect> ChangedGraphicsRects(const ScreenSnapshot& before,
                                            const ScreenSnapshot& after) {
  return ChangedRows(before.pixels.data(), after.pixels.data(), kGraphicsWidth, kGraphicsHeight, 1);
}

PixelRect ScaledRect(const PixelRect& source, int source_width, int source_height, int width,
                     int height) {
  const int x = FirstTargetAt(source.x, width, source_width);
  const int y = FirstTargetAt(source.y, height, source_height);
  return {x, y, FirstTargetAt(source.x + source.width, width, source_width) - x,
          FirstTargetAt(source.y + source.height, height, source_height) - y};
}

}  // namespace pc
