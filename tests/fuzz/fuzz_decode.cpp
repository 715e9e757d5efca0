// Fuzz target: Decode on any stream of samples, at any phase, width and
// sample count. The image and raw buffers are exactly as large as the
// contract asks, so that AddressSanitizer sees any step outside them; the
// table copy and the other phases' bits must come out unchanged, and the
// image as a plain sample-by-sample reading of the contract gives it.
//
// Input: byte 0 the phase (low two bits), byte 1 the width (0 for 70, 1 for
// 40: the two builds'), bytes 2 and 3 the sample count (low byte first), the
// rest the raw samples.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "digitiser/decode.h"
#include "pc/printer_port.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::size_t kHeaderBytes = 4;

// Decode's contract, one sample at a time.
void DecodeOneByOne(std::uint8_t phase, std::size_t count, std::size_t width,
                    std::size_t image_size, std::vector<std::uint8_t>& image,
                    const std::vector<std::uint8_t>& raw) {
  const unsigned shift = 2 * (phase & 3u);
  const auto store = [&](std::size_t at, unsigned level) {
    std::uint8_t& byte = image[digitiser::kTableBytes + at];
    byte = static_cast<std::uint8_t>((byte & ~(3u << shift)) | level << shift);
  };
  const auto sync = [&](std::size_t i) { return (raw[i] & pc::kSyncBit) != 0; };
  const std::size_t n = std::min(count, raw.size());
  std::size_t i = 0;
  for (std::size_t at = 0; at < image_size;) {
    while (i < n && sync(i)) ++i;
    if (i == n) return;
    ++i;  // the first picture sample
    const std::size_t line_end = at + width;
    bool cut = false;
    while (at < line_end) {
      if (i == n) return;
      if (sync(i++)) {
        cut = true;
        break;
      }
      store(at++, pc::SampleLevel(raw[i - 1]));
    }
    if (cut) {
      while (at < line_end) store(at++, 0);
    } else {
      while (i < n && !sync(i)) ++i;
      if (i == n) return;
      ++i;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const std::uint8_t phase = data[0];
  const std::uint16_t width = data[1] == 0 ? 70 : data[1] == 1 ? 40 : data[1];
  const auto count = static_cast<std::uint16_t>(data[2] | data[3] << 8);
  const auto image_size = static_cast<std::uint16_t>(digitiser::kImageLines * width);
  const std::vector<std::uint8_t> raw(data + kHeaderBytes, data + size);

  std::vector<std::uint8_t> image(digitiser::kTableBytes + image_size);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::vector<std::uint8_t> before = image;

  digitiser::Decode(phase, count, width, image_size, image, raw);
  std::vector<std::uint8_t> expected = before;
  DecodeOneByOne(phase, count, width, image_size, expected, raw);
  Check(image == expected);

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
