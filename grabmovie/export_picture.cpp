#include "grabmovie/export_picture.h"

#include <algorithm>
#include <cstddef>

namespace grabmovie {
namespace {

int Even(int n) {
  return n + (n & 1);
}

}  // namespace

PictureSize ExportSize(int width, int height, int scale, bool four_by_three, bool even) {
  PictureSize size{width * scale, height * scale};
  if (four_by_three) size.height = 2 * ((size.height * 6 + 5) / 10);
  if (even) size = {Even(size.width), Even(size.height)};
  return size;
}

Resampler::Resampler(int width, int height, int out_width, int out_height)
    : width_(width),
      out_width_(out_width),
      columns_(out_width),
      rows_(out_height),
      out_(static_cast<std::size_t>(out_width) * out_height) {
  for (int x = 0; x < out_width; ++x) columns_[x] = x * width / out_width;
  for (int y = 0; y < out_height; ++y) rows_[y] = y * height / out_height;
}

const std::uint8_t* Resampler::operator()(const std::vector<std::uint8_t>& picture) {
  std::uint8_t* out = out_.data();
  for (std::size_t y = 0; y < rows_.size(); ++y) {
    if (y > 0 && rows_[y] == rows_[y - 1]) {
      std::copy_n(out - out_width_, out_width_, out);
    } else {
      const std::uint8_t* row = picture.data() + static_cast<std::size_t>(rows_[y]) * width_;
      for (int x = 0; x < out_width_; ++x) out[x] = row[columns_[x]];
    }
    out += out_width_;
  }
  return out_.data();
}

}  // namespace grabmovie
