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

}  // namespace

std::vector<PixelRect> ChangedRects(const RgbImage& before, const RgbImage& after) {
  if (before.width != after.width || before.height != after.height) {
    return {{0, 0, after.width, after.height}};
  }
  std::vector<PixelRect> rects;
  const std::size_t row_bytes = std::size_t{3} * after.width;
  const std::uint8_t* const old_rows = before.rgb.data();
  const std::uint8_t* const new_rows = after.rgb.data();
  for (int y = 0; y < after.height; ++y) {
    const std::uint8_t* a = old_rows + y * row_bytes;
    const std::uint8_t* b = new_rows + y * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    int first = 0, last = after.width - 1;
    while (std::memcmp(a + 3 * first, b + 3 * first, 3) == 0) ++first;
    while (std::memcmp(a + 3 * last, b + 3 * last, 3) == 0) --last;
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

PixelRect ScaledRect(const PixelRect& source, int source_width, int source_height, int width,
                     int height) {
  const int x = FirstTargetAt(source.x, width, source_width);
  const int y = FirstTargetAt(source.y, height, source_height);
  return {x, y, FirstTargetAt(source.x + source.width, width, source_width) - x,
          FirstTargetAt(source.y + source.height, height, source_height) - y};
}

}  // namespace pc
