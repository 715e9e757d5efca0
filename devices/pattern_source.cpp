#include "devices/pattern_source.h"

#include <algorithm>

namespace devices {
namespace {

constexpr std::uint8_t kWhite = 255;
constexpr std::uint8_t kBlack = 0;
// The bar is white over the dark half of the bands, black over the bright half.
constexpr int kFirstBrightBand = 6;

// Whole bar steps since time 0, rounded down (machine time may in principle be negative).
std::int64_t StepAt(pc::Ticks now) {
  const pc::Ticks step = PatternSource::kBarStepTicks;
  return now >= 0 ? now / step : -((-now + step - 1) / step);
}

int LeftOfStep(std::int64_t step) {
  const int kSteps = PatternSource::kBarSteps;
  const int in_trip = static_cast<int>(((step % kSteps) + kSteps) % kSteps);
  return in_trip <= PatternSource::kBarTravel ? in_trip : kSteps - in_trip;
}

// Paints the bands, then the bar at `bar_left`; or, with `old_left`, only moves the bar.
void Draw(GreyPicture& picture, int bar_left, const int* old_left) {
  constexpr int kWidth = PatternSource::kBarSamples;
  for (int band = 0; band < PatternSource::kBands; ++band) {
    const auto luma = static_cast<std::uint8_t>(PatternSource::BandLuma(band));
    const std::uint8_t bar = band < kFirstBrightBand ? kWhite : kBlack;
    for (int line = PatternSource::BandTop(band); line < PatternSource::BandTop(band + 1); ++line) {
      std::uint8_t* row = picture.luma.data() + line * kPictureSamples;
      if (old_left) {
        std::fill(row + *old_left, row + *old_left + kWidth, luma);
      } else {
        std::fill(row, row + kPictureSamples, luma);
      }
      std::fill(row + bar_left, row + bar_left + kWidth, bar);
    }
  }
}

}  // namespace

int PatternSource::BarLeft(pc::Ticks now) {
  return LeftOfStep(StepAt(now));
}

const GreyPicture& PatternSource::PictureAt(pc::Ticks now) {
  const std::int64_t step = StepAt(now);
  if (!drawn_ || step != step_) {
    const int old_left = LeftOfStep(step_);
    Draw(picture_, LeftOfStep(step), drawn_ ? &old_left : nullptr);
    step_ = step;
    drawn_ = true;
    ++picture_.serial;
  }
  return picture_;
}

}  // namespace devices
