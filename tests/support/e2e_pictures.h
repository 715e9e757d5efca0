// Pictures in end-to-end tests: reading a shot a running program is still writing, what a
// window should show for the machine's own picture, and where two pictures differ.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "frontends/window/window_layout.h"
#include "pc/screen_snapshot.h"

namespace test_support {

// Reads the PNG at `path` once it exists and is whole, trying for at most `limit`.
std::optional<pc::RgbImage> WaitForPng(const std::filesystem::path& path,
                                       std::chrono::seconds limit);

// `machine` (the machine's own picture, as --display=none shoots it) as a `width` x
// `height` window shows it: stretched to `place` (by default the window's 4:3 place) by
// `filter` (by default the window's), black bars around.
pc::RgbImage ScaledIntoWindow(const pc::RgbImage& machine, int width, int height);
pc::RgbImage ScaledIntoWindow(const pc::RgbImage& machine, int width, int height,
                              const frontends::PixelRect& place,
                              frontends::Filter filter = frontends::Filter::kSharp);

// Pixels that differ between `a` and `b` in rows first_row..last_row - 1 (all rows when
// last_row is 0). A size mismatch counts every pixel of the larger.
struct Difference {
  long count = 0;
  std::string where;  // the first few, as " (x,y)"
};
Difference Compare(const pc::RgbImage& a, const pc::RgbImage& b, int first_row = 0,
                   int last_row = 0);

}  // namespace test_support
