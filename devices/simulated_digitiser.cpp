#include "devices/simulated_digitiser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devices {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Field sample number since time 0 of the read at `now`.
std::int64_t SampleAt(Ticks now) {
  return FloorDiv(now, pc::kSamplePeriod);
}

}  // namespace

SimulatedDigitiser::SimulatedDigitiser(std::string name, std::unique_ptr<PictureSource> source)
    : name_(std::move(name)), source_(std::move(source)) {}

void SimulatedDigitiser::UsePictureOf(std::int64_t field, Ticks now) {
  if (have_picture_ && field == field_) return;
  field_ = field;
  const GreyPicture& picture = source_->PictureAt(now);
  if (have_picture_ && picture.serial == serial_) return;
  std::transform(picture.luma.begin(), picture.luma.end(), brightness_.begin(),
                 [](std::uint8_t luma) { return BrightnessOfLuma(luma); });
  serial_ = picture.serial;
  have_picture_ = true;
  for (auto& f : fields_) f.clear();
}

const std::uint8_t* SimulatedDigitiser::FieldAtPhase() {
  const unsigned phase = pc::PhaseOfData(data_);
  std::vector<std::uint8_t>& field = fields_[phase];
  if (!field.empty()) return field.data();

  std::array<std::uint8_t, kBrightnessSteps> sample_of{};
  for (unsigned g = 0; g < sample_of.size(); ++g) {
    sample_of[g] = pc::PictureSample(LevelAtPhase(g, phase));
  }
  field.assign(kFieldSamples, pc::PictureSample(0));
  std::fill_n(field.begin(), kVerticalSyncSamples, pc::kSyncBit);
  for (int line = 0; line < kFieldLines; ++line) {
    std::uint8_t* start = field.data() + kVerticalSyncSamples + line * kLineSamples;
    std::fill_n(start, kLineSyncSamples, pc::kSyncBit);
    const int picture_line = line - kPictureFirstLine;
    if (picture_line < 0 || picture_line >= kPictureLines) continue;
    const std::uint8_t* g = brightness_.data() + picture_line * kPictureSamples;
    for (int j = 0; j < kPictureSamples; ++j) start[kPictureFirstPosition + j] = sample_of[g[j]];
  }
  return field.data();
}

std::uint8_t SimulatedDigitiser::Read(PortRegister reg, Ticks now) {
  switch (reg) {
    case PortRegister::kData:
      return data_;
    case PortRegister::kControl:
      return control_;
    case PortRegister::kStatus:
      break;
  }
  const std::int64_t sample = SampleAt(now);
  const std::int64_t field = FloorDiv(sample, kFieldSamples);
  UsePictureOf(field, now);
  return FieldAtPhase()[sample - field * kFieldSamples];
}

void SimulatedDigitiser::Write(PortRegister reg, std::uint8_t value, Ticks) {
  if (reg == PortRegister::kData) data_ = value;
  if (reg == PortRegister::kControl) control_ = value;
}

void SimulatedDigitiser::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count,
                                   Ticks start) {
  if (count == 0) return;
  if (reg != PortRegister::kStatus) {
    std::memset(dest, Read(reg, start), count);
    return;
  }
  // Sample numbers of successive reads are successive: copy whole runs of each field.
  std::int64_t sample = SampleAt(start);
  Ticks now = start;
  while (count > 0) {
    const std::int64_t field = FloorDiv(sample, kFieldSamples);
    const std::int64_t at = sample - field * kFieldSamples;
    const std::size_t run =
        std::min<std::size_t>(count, static_cast<std::size_t>(kFieldSamples - at));
    UsePictureOf(field, now);
    std::memcpy(dest, FieldAtPhase() + at, run);
    dest += run;
    count -= run;
    sample += static_cast<std::int64_t>(run);
    now += static_cast<Ticks>(run) * pc::kSamplePeriod;
  }
}

}  // namespace devices
