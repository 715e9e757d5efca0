// What feeds the simulated digitiser: a grey picture that may change with
// machine time. Sources deliver it already turned to grey and scaled to the
// field's picture area, once per source frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine_time.h"

namespace devices {

// The picture area of a field: the samples and lines that both programs show.
inline constexpr int kPictureSamples = 70;
inline constexpr int kPictureLines = 250;

// Luma 0..255, kPictureSamples x kPictureLines, line by line. The picture area stands
// for a 4:3 frame; sources letterbox to keep their own aspect.
struct GreyPicture {
  std::vector<std::uint8_t> luma = std::vector<std::uint8_t>(kPictureSamples * kPictureLines);
  // Changes whenever the picture does, so that users can cache what they derive from it.
  std::uint64_t serial = 0;
};

class PictureSource {
 public:
  virtual ~PictureSource() = default;
  virtual std::string Name() const = 0;
  // The picture to show at machine time `now`. The reference stays valid until the next call.
  // Never waits long: a slow source gives its last picture.
  virtual const GreyPicture& PictureAt(pc::Ticks now) = 0;
  // How long it runs before it starts again, in microseconds: a video file's length. 0 for a
  // source that does not repeat or does not say.
  virtual std::int64_t LengthUs() const { return 0; }
};

}  // namespace devices
