// Phase decoding: folds the raw samples of one capture into the image, one
// 2-bit level per sample in that capture's phase bits.
#pragma once

#include <cstdint>
#include <span>

namespace digitiser {

// The table copy that starts the image and frame buffers; the image lines follow it.
inline constexpr std::uint16_t kTableBytes = 256;
inline constexpr std::uint16_t kImageLines = 250;

// Cuts `raw` (samples from the decoding start on) into image lines of `width` samples and
// stores each sample's level in bits 2 (phase mod 4) and 2 (phase mod 4) + 1 of its image
// byte, from byte kTableBytes of `image` on, until `image_size` bytes are done or `count`
// samples (at most raw.size()) have been read. Each line: sync samples are skipped, the
// first picture sample is dropped, then up to `width` are stored; a line cut short by sync
// gets level 0 in the rest. Positions decoding does not reach keep their bits.
// Needs image.size() >= kTableBytes + image_size and image_size a multiple of width.
void Decode(std::uint8_t phase, std::uint16_t count, std::uint16_t width, std::uint16_t image_size,
            std::span<std::uint8_t> image, std::span<const std::uint8_t> raw);

}  // namespace digitiser
