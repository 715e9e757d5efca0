#include "frontends/window/window_sharp_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace frontends {

using pc::RgbImage;

namespace {

// `a` mixed with `weight` / 256 of `b`, both 0x00RRGGBB: red and blue in one multiply,
// green in another (a itself when `weight` is 0).
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = 256 - weight;
  const std::uint32_t red_blue = ((a & 0xFF00FF) * keep + (b & 0xFF00FF) * weight) >> 8;
  const std::uint32_t green = ((a & 0x00FF00) * keep + (b & 0x00FF00) * weight) >> 8;
  return (red_blue & 0xFF00FF) | (green & 0x00FF00);
}

std::uint32_t Xrgb(const std::uint8_t* pixel) {
  return std::uint32_t{pixel[0]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[2];
}

std::vector<SharpTap> Taps(int target_size, int source_size) {
  std::vector<SharpTap> taps(target_size);
  for (int i = 0; i < target_size; ++i) taps[i] = SharpTapOf(i, target_size, source_size);
  return taps;
}

}  // namespace

int SharpMultiple(int source, int target) {
  return std::max(1, source > 0 ? target / source : 1);
}

SharpTap SharpTapOf(int target, int target_size, int source_size) {
  const double multiple = SharpMultiple(source_size, target_size);
  // The target pixel's centre in source pixels, and where in its source pixel it falls.
  const double at = (target + 0.5) * source_size / target_size;
  const double pixel = std::floor(at);
  const double off_centre = at - pixel - 0.5;
  // Within the middle of the pixel's block it is the pixel itself; nearer its edge it
  // moves towards the neighbour as fast as the block's edge passes.
  const double block = 0.5 - 0.5 / multiple;
  const double towards = (off_centre - std::clamp(off_centre, -block, block)) * multiple;
  const double sample = pixel + towards;  // from the pixel's left edge, in source pixels
  double first = std::floor(sample);
  int weight = static_cast<int>(std::lround((sample - first) * 256));
  if (weight >= 256) {
    first += 1;
    weight = 0;
  }
  if (first < 0) return {0, 0};
  if (first >= source_size - 1) return {source_size - 1, 0};
  return {static_cast<int>(first), weight};
}

void SharpAxes::Refresh(PixelSize source_size, PixelSize target_size) {
  if (source_size == source && target_size == target) return;
  source = source_size;
  target = target_size;
  columns = Taps(target.width, source.width);
  rows = Taps(target.height, source.height);
}

void ScaleSharpPartToXrgb(const RgbImage& source, const SharpAxes& axes, const PixelRect& part,
                          std::uint32_t* out, int stride) {
  if (source.width <= 0 || source.height <= 0) {
    ScaleNearestPartToXrgb(source, axes.target.width, axes.target.height, part, out, stride);
    return;
  }
  const SharpTap* const columns = axes.columns.data() + part.x;
  const SharpTap* const rows = axes.rows.data() + part.y;
  // The part's width of source rows scaled across, the two that the row being made mixes;
  // each source row is scaled once.
  std::vector<std::uint32_t> across[2] = {std::vector<std::uint32_t>(part.width),
                                          std::vector<std::uint32_t>(part.width)};
  int across_row[2] = {-1, -1};
  auto scaled = [&](int source_row) -> const std::uint32_t* {
    for (int i = 0; i < 2; ++i) {
      if (across_row[i] == source_row) return across[i].data();
    }
    // The older of the two goes: rows are asked for in order.
    const int slot = across_row[0] < across_row[1] ? 0 : 1;
    const std::uint8_t* from =
        source.rgb.data() + static_cast<std::size_t>(source_row) * source.width * 3;
    std::uint32_t* to = across[slot].data();
    for (int x = 0; x < part.width; ++x) {
      const SharpTap& tap = columns[x];
      const std::uint8_t* pixel = from + tap.first * 3;
      to[x] = tap.weight == 0 ? Xrgb(pixel) : Mix(Xrgb(pixel), Xrgb(pixel + 3), tap.weight);
    }
    across_row[slot] = source_row;
    return to;
  };
  for (int y = 0; y < part.height; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * stride;
    const SharpTap& tap = rows[y];
    if (y > 0 && tap == rows[y - 1]) {
      std::memcpy(row, row - stride, sizeof(std::uint32_t) * part.width);
      continue;
    }
    if (tap.weight == 0) {
      std::memcpy(row, scaled(tap.first), sizeof(std::uint32_t) * part.width);
      continue;
    }
    const std::uint32_t* lower = scaled(tap.first + 1);
    const std::uint32_t* upper = scaled(tap.first);  // still there: the two slots hold both
    const auto weight = static_cast<std::uint32_t>(tap.weight);
    for (int x = 0; x < part.width; ++x) row[x] = Mix(upper[x], lower[x], weight);
  }
}

void ScaleSharpPartToXrgb(const RgbImage& source, int width, int height, const PixelRect& part,
                          std::uint32_t* out, int stride) {
  SharpAxes axes;
  axes.Refresh({source.width, source.height}, {width, height});
  ScaleSharpPartToXrgb(source, axes, part, out, stride);
}

void ScalePartToXrgb(Filter filter, const RgbImage& source, int width, int height,
                     const PixelRect& part, std::uint32_t* out, int stride) {
  if (filter == Filter::kSharp) {
    ScaleSharpPartToXrgb(source, width, height, part, out, stride);
  } else {
    ScaleNearestPartToXrgb(source, width, height, part, out, stride);
  }
}

void ScaleToXrgb(Filter filter, const RgbImage& source, int width, int height,
                 std::vector<std::uint32_t>& out) {
  out.resize(static_cast<std::size_t>(width) * height);
  ScalePartToXrgb(filter, source, width, height, {0, 0, width, height}, out.data(), width);
}

PixelRect SourceReach(Filter filter, const PixelRect& source, int source_width, int source_height) {
  if (filter == Filter::kNearest) return source;
  const int left = std::max(0, source.x - 1), top = std::max(0, source.y - 1);
  const int right = std::min(source_width, source.x + source.width + 1);
  const int bottom = std::min(source_height, source.y + source.height + 1);
  return {left, top, right - left, bottom - top};
}

}  // namespace frontends
