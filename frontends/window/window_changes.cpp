#include "frontends/window/window_changes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace frontends {
namespace {

// The first of `target_size` target pixels whose centre falls on source pixel `source` or
// beyond, in a scaling of `source_size` pixels (ScaleNearestToXrgb's centre rule).
int FirstTargetAt(int source, int target_size, int source_size) {
  const long numerator = 2L * target_size * source - source_size;
  if (numerator <= 0) return 0;
  const long first = (numerator + 2L * source_size - 1) / (2L * source_size);
  return static_cast<int>(std::min<long>(first, target_size));
}

// The zero bits of `word`, loaded from memory, that come from its first bytes, and from its
// last ones.
int LowAddressZeroBits(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(word);
  return std::countl_zero(word);
}
int HighAddressZeroBits(std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::little) return std::countl_zero(word);
  return std::countr_zero(word);
}

// The offset of the first byte where `a` and `b`, `n` bytes each and not equal, differ: eight
// bytes at a time, as a changed row is mostly compared to its end.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<std::size_t>(LowAddressZeroBits(x ^ y) / 8);
  }
  while (a[i] == b[i]) ++i;
  return i;
}

// The offset of the last byte where they differ.
std::size_t LastDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  std::size_t end = n;
  for (; end >= 8; end -= 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + end - 8, 8);
    std::memcpy(&y, b + end - 8, 8);
    if (x != y) return end - 1 - static_cast<std::size_t>(HighAddressZeroBits(x ^ y) / 8);
  }
  while (a[end - 1] == b[end - 1]) --end;
  return end - 1;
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
    const int first = static_cast<int>(FirstDifference(a, b, row_bytes) / bytes);
    const int last = static_cast<int>(LastDifference(a, b, row_bytes) / bytes);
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

std::vector<PixelRect> ChangedRects(const pc::RgbImage& before, const pc::RgbImage& after) {
  if (before.width != after.width || before.height != after.height) {
    return {{0, 0, after.width, after.height}};
  }
  return ChangedRows(before.rgb.data(), after.rgb.data(), after.width, after.height, 3);
}

std::vector<PixelRect> ChangedGraphicsRects(const pc::ScreenSnapshot& before,
                                            const pc::ScreenSnapshot& after) {
  return ChangedRows(before.pixels.data(), after.pixels.data(), pc::kGraphicsWidth,
                     pc::kGraphicsHeight, 1);
}

PixelRect ScaledRect(const PixelRect& source, int source_width, int source_height, int width,
                     int height) {
  const int x = FirstTargetAt(source.x, width, source_width);
  const int y = FirstTargetAt(source.y, height, source_height);
  return {x, y, FirstTargetAt(source.x + source.width, width, source_width) - x,
          FirstTargetAt(source.y + source.height, height, source_height) - y};
}

}  // namespace frontends
