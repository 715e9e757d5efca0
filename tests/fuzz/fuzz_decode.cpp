// Fuzz target: Decode on any stream of samples, at any phase, width and
// sample count. The image and raw buffers are exactly as large as the
// contract asks, so that AddressSanitizer sees any step outside them; the
// table copy and the other phases' bits must come out unchanged.
//
// Input: byte 0 the phase (low two bits), byte 1 the width (0 for 70), bytes
// 2 and 3 the sample count (low byte first), the rest the raw samples.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "digitiser/decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::size_t kHeaderBytes = 4;
constexpr std::uint16_t kDefaultWidth = 70;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t phase = data[0];
  const std::uint16_t width = data[1] != 0 ? data[1] : kDefaultWidth;
  const auto count = static_cast<std::uint16_t>(data[2] | data[3] << 8);
  const auto image_size = static_cast<std::uint16_t>(digitiser::kImageLines * width);
  const std::vector<std::uint8_t> raw(data + kHeaderBytes, data + size);

  std::vector<std::uint8_t> image(digitiser::kTableBytes + image_size);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::vector<std::uint8_t> before = image;

  digitiser::Decode(phase, count, width, image_size, image, raw);

  const unsigned shift = 2 * (phase & 3u);
  const auto others = static_cast<std::uint8_t>(~(3u << shift));
  for (std::size_t i = 0; i < image.size(); ++i) {
    if (i < digitiser::kTableBytes) {
      Check(image[i] == before[i]);
    } else {
      Check((image[i] & others) == (before[i] & others));
    }
  }
  return 0;
}
