#include "tests/support/e2e_pictures.h"

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "frontends/window/window_layout.h"
#include "frontends/window/window_sharp_scale.h"
#include "render/png_file.h"

namespace test_support {

std::optional<pc::RgbImage> WaitForPng(const std::filesystem::path& path,
                                       std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (auto image = render::ReadPng(path)) return image;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

pc::RgbImage ScaledIntoWindow(const pc::RgbImage& machine, int width, int height) {
  return ScaledIntoWindow(machine, width, height, frontends::FitFourByThree(width, height));
}

pc::RgbImage ScaledIntoWindow(const pc::RgbImage& machine, int width, int height,
                              const frontends::PixelRect& place, frontends::Filter filter) {
  pc::RgbImage window{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3, 0)};
  std::vector<std::uint32_t> scaled;
  frontends::ScaleToXrgb(filter, machine, place.width, place.height, scaled);
  for (int y = 0; y < place.height; ++y) {
    for (int x = 0; x < place.width; ++x) {
      const std::uint32_t pixel = scaled[std::size_t(y) * place.width + x];
      std::uint8_t* out = &window.rgb[(std::size_t(place.y + y) * width + place.x + x) * 3];
      out[0] = static_cast<std::uint8_t>(pixel >> 16);
      out[1] = static_cast<std::uint8_t>(pixel >> 8);
      out[2] = static_cast<std::uint8_t>(pixel);
    }
  }
  return window;
}

Difference Compare(const pc::RgbImage& a, const pc::RgbImage& b, int first_row, int last_row) {
  Difference difference;
  if (a.width != b.width || a.height != b.height) {
    difference.count = std::max(long{a.width} * a.height, long{b.width} * b.height);
    difference.where = " (sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) +
                       " and " + std::to_string(b.width) + "x" + std::to_string(b.height) + ")";
    return difference;
  }
  std::ostringstream where;
  const int end = last_row == 0 ? a.height : std::min(last_row, a.height);
  for (int y = std::max(first_row, 0); y < end; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const std::size_t at = (std::size_t(y) * a.width + x) * 3;
      if (!std::equal(&a.rgb[at], &a.rgb[at] + 3, &b.rgb[at])) {
        if (difference.count++ < 5) where << " (" << x << "," << y << ")";
      }
    }
  }
  difference.where = where.str();
  return difference;
}

}  // namespace test_support
