// The built-in test picture behind `pattern`: 13 grey bands with a bouncing
// bar, so that every grey step shows and a live picture can be told from a
// frozen one. Deterministic in machine time.
#pragma once

#include <string>

#include "devices/picture_source.h"

namespace devices {

class PatternSource final : public PictureSource {
 public:
  static constexpr int kBands = 13;      // band b (from the top) has brightness b, 0..12
  static constexpr int kBarSamples = 6;  // width of the bar
  static constexpr int kBarTravel = kPictureSamples - kBarSamples;  // last left edge
  // One trip there and back: 2 * kBarTravel steps of one sample in about 3 s.
  static constexpr int kBarSteps = 2 * kBarTravel;
  static constexpr pc::Ticks kBarStepTicks = 3 * pc::kTicksPerSecond / kBarSteps;

  // Luma 0..255 of band `band` (0..12): the middle of the luma range whose brightness
  // y * 13 / 256 is `band`.
  static constexpr int BandLuma(int band) { return (2 * band + 1) * 128 / kBands; }
  // First picture line of band `band` (0..13; 13 gives kPictureLines).
  static constexpr int BandTop(int band) { return band * kPictureLines / kBands; }
  // Left edge (0..kBarTravel) of the bar at machine time `now`.
  static int BarLeft(pc::Ticks now);

  std::string Name() const override { return "pattern"; }
  const GreyPicture& PictureAt(pc::Ticks now) override;

 private:
  GreyPicture picture_;
  bool drawn_ = false;
  std::int64_t step_ = 0;  // bar step that picture_ shows
};

}  // namespace devices
