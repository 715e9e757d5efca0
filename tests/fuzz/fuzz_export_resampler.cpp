// Fuzz target: export's picture size and its resampling, for any picture the player can
// show (1 to 320 pixels wide, 1 to 200 rows) at any scale and aspect, and for any size a
// caller asks for. Each output pixel must come from the source pixel of its column and
// row (pictures that number the rows and the columns tell which); rows and columns keep
// their order; nothing is dropped when the output is larger, nothing doubled when it is
// smaller, and the repeats of a larger one differ by at most one (even weights).
//
// Input: bytes 0 and 1 the width, 2 the height, 3 the scale and the aspect and whether the
// size must be even (or, with its top bit set, bytes 4 to 7 the output's size as any
// caller may give it); the rest the picture's bytes, repeated to fill it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "grabmovie/export_picture.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Check;

constexpr std::size_t kHeaderBytes = 8;
constexpr int kMaxWidth = 320;
constexpr int kMaxHeight = 200;
constexpr int kMaxScale = 16;
constexpr int kMaxAsked = 1024;  // each side of a size asked for directly

// Which source index each output index shows, from the output of a picture whose pixels
// number that index; every pixel along the other axis must agree.
std::vector<int> Sources(const std::uint8_t* out, int out_width, int out_height, bool rows,
                         const std::uint8_t* high = nullptr) {
  std::vector<int> sources(rows ? out_height : out_width);
  for (int y = 0; y < out_height; ++y) {
    for (int x = 0; x < out_width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * out_width + x;
      const int index = out[at] | (high ? high[at] << 8 : 0);
      int& source = sources[rows ? y : x];
      if ((rows ? x : y) == 0) source = index;
      Check(source == index);
    }
  }
  return sources;
}

// The sources of one axis: in order, within the source, and spread as evenly as it allows.
void CheckAxis(const std::vector<int>& sources, int in) {
  const int out = static_cast<int>(sources.size());
  Check(sources.front() == 0);
  for (std::size_t i = 1; i < sources.size(); ++i) Check(sources[i] >= sources[i - 1]);
  Check(sources.back() < in);
  std::vector<int> repeats(in, 0);
  for (const int s : sources) ++repeats[s];
  if (out >= in) {
    const auto [fewest, most] = std::minmax_element(repeats.begin(), repeats.end());
    Check(*fewest >= 1 && *most - *fewest <= 1);
  } else {
    Check(*std::max_element(repeats.begin(), repeats.end()) <= 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const int width = (data[0] | data[1] << 8) % kMaxWidth + 1;
  const int height = data[2] % kMaxHeight + 1;
  const int scale = data[3] % kMaxScale + 1;
  const bool four_by_three = (data[3] & 0x10) != 0;
  const bool even = (data[3] & 0x20) != 0;
  grabmovie::PictureSize out;
  if ((data[3] & 0x80) != 0) {
    out = {(data[4] | data[5] << 8) % kMaxAsked + 1, (data[6] | data[7] << 8) % kMaxAsked + 1};
  } else {
    out = grabmovie::ExportSize(width, height, scale, four_by_three, even);
    // At least the scale in each direction; 1.2 times taller on 4:3 to the nearest even row.
    Check(out.width >= width * scale && out.width <= width * scale + 1);
    const int tall = four_by_three ? (height * scale * 12 + 5) / 10 : height * scale;
    Check(out.height >= tall - 1 && out.height <= tall + 1);
    if (even || four_by_three) Check(out.height % 2 == 0);
    if (even) Check(out.width % 2 == 0);
  }

  grabmovie::Resampler resample(width, height, out.width, out.height);
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::size_t out_pixels = static_cast<std::size_t>(out.width) * out.height;
  std::vector<std::uint8_t> rows(pixels), low(pixels), high(pixels), picture(pixels);
  for (std::size_t i = 0; i < pixels; ++i) {
    const int x = static_cast<int>(i % width);
    rows[i] = static_cast<std::uint8_t>(i / width);
    low[i] = static_cast<std::uint8_t>(x & 0xff);
    high[i] = static_cast<std::uint8_t>(x >> 8);
    picture[i] = size > kHeaderBytes ? data[kHeaderBytes + i % (size - kHeaderBytes)] : 0;
  }
  // One resampler for every picture, as export uses it for every frame.
  const std::vector<int> row_sources =
      Sources(resample(rows), out.width, out.height, /*rows=*/true);
  const std::uint8_t* low_shown = resample(low);
  const std::vector<std::uint8_t> low_out(low_shown, low_shown + out_pixels);
  const std::vector<int> column_sources =
      Sources(low_out.data(), out.width, out.height, /*rows=*/false, resample(high));
  CheckAxis(row_sources, height);
  CheckAxis(column_sources, width);

  const std::uint8_t* shown = resample(picture);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      Check(shown[static_cast<std::size_t>(y) * out.width + x] ==
            picture[static_cast<std::size_t>(row_sources[y]) * width + column_sources[x]]);
    }
  }
  return 0;
}
