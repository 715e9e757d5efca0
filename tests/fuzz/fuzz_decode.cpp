// Fuzz target: Decode on any stream of samples, at any phase, width and
// sample count. The image and raw buffers are exactly as large as the
// contract asks, so that AddressSanitizer sees any step outside them; the
// table copy and the other phases' bits must come out unchanged, and the
// image as a plain sample-by-sample reading of the contract gives it. Decode's
// kernels must also give what the plain loops beside them give, from each of
// the first samples on.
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
#include "digitiser/kernels/find_sync_bit.h"
#include "digitiser/kernels/whole_line.h"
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

namespace kernels = digitiser::kernels;

// The whole-line kernel at kPhase, as Decode instantiates it for `width`, against the plain loop.
template <unsigned kPhase>
bool FastWholeLine(std::uint16_t width, const std::uint8_t* source, std::uint8_t* dest) {
  if (width == 70) return kernels::StoreWholeLine<kPhase, 70>(source, width, dest);
  if (width == 40) return kernels::StoreWholeLine<kPhase, 40>(source, width, dest);
  return kernels::StoreWholeLine<kPhase, 0>(source, width, dest);
}

template <unsigned kPhase>
void CheckWholeLine(std::uint16_t width, const std::uint8_t* source) {
  std::vector<std::uint8_t> fast(width), plain(width);
  for (std::size_t i = 0; i < width; ++i) {
    fast[i] = plain[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  const bool fast_ok = FastWholeLine<kPhase>(width, source, fast.data());
  Check(fast_ok == kernels::plain::StoreWholeLine(source, width, kPhase, plain.data()));
  Check(fast == plain);
}

// From each of the first 64 samples on, over the next 256 at most.
void CheckKernels(std::uint8_t phase, std::uint16_t width, const std::vector<std::uint8_t>& raw) {
  for (std::size_t from = 0; from < std::min<std::size_t>(raw.size(), 64); ++from) {
    const std::uint8_t* const at = raw.data() + from;
    const std::uint8_t* const end = at + std::min<std::size_t>(raw.size() - from, 256);
    for (const bool sync : {false, true}) {
      Check(kernels::FindSyncBit(at, end, sync) == kernels::plain::FindSyncBit(at, end, sync));
    }
    if (raw.size() - from < width) continue;
    switch (phase & 3u) {
      case 0:
        CheckWholeLine<0>(width, at);
        break;
      case 1:
        CheckWholeLine<1>(width, at);
        break;
      case 2:
        CheckWholeLine<2>(width, at);
        break;
      default:
        CheckWholeLine<3>(width, at);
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

  CheckKernels(phase, width, raw);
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
