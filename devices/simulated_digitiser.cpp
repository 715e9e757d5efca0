#include "devices/simulated_digitiser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devices {
namespace {

constexpr Ticks kFieldTicks = kFieldSamples * pc::kSamplePeriod;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Lays out a field with every picture sample black.
void LayOut(std::vector<std::uint8_t>& field) {
  field.assign(kFieldSamples, pc::PictureSample(0));
  std::fill_n(field.begin(), kVerticalSyncSamples, pc::kSyncBit);
  for (int line = 0; line < kFieldLines; ++line) {
    std::fill_n(field.begin() + kVerticalSyncSamples + line * kLineSamples, kLineSyncSamples,
                pc::kSyncBit);
  }
}

}  // namespace

SimulatedDigitiser::SimulatedDigitiser(std::string name, std::unique_ptr<PictureSource> source)
    : name_(std::move(name)), source_(std::move(source)) {
  static_assert(BrightnessOfLuma(255) >= 12, "every threshold is reached by some luma");
  for (unsigned phase = 0; phase < 4; ++phase) {
    for (unsigned l = 0; l < 3; ++l) {
      unsigned luma = 0;
      while (LevelAtPhase(BrightnessOfLuma(static_cast<std::uint8_t>(luma)), phase) <= l) ++luma;
      thresholds_[phase][l] = static_cast<std::uint8_t>(luma);
    }
  }
}

void SimulatedDigitiser::UsePictureOf(std::int64_t field, Ticks now) {
  if (have_picture_ && field == field_) return;
  field_ = field;
  current_ = nullptr;
  end_ = begin_;
  const GreyPicture& picture = source_->PictureAt(now);
  if (have_picture_ && picture.serial == serial_) return;
  // A source that breaks the size contract gets no more than the area from it.
  std::copy_n(picture.luma.begin(),
              std::min<std::size_t>(picture.luma.size(), kPictureSamples * kPictureLines),
              luma_.begin());
  serial_ = picture.serial;
  have_picture_ = true;
  drawn_.fill(false);
}

const std::uint8_t* SimulatedDigitiser::FieldAtPhase() {
  const unsigned phase = pc::PhaseOfData(latches_.data);
  std::vector<std::uint8_t>& field = fields_[phase];
  if (field.empty()) LayOut(field);
  if (drawn_[phase]) return field.data();

  // The level lines fill from bit 4 up, so line L of a sample is on when its luma
  // reaches the L-th threshold: three compares per sample, over the whole area at once.
  constexpr std::uint8_t kLine1 = pc::PictureSample(1);
  constexpr std::uint8_t kLine2 = pc::PictureSample(2) ^ pc::PictureSample(1);
  constexpr std::uint8_t kLine3 = pc::PictureSample(3) ^ pc::PictureSample(2);
  // Copies, so that the loop needs no alias checks.
  const std::uint8_t t1 = thresholds_[phase][0];
  const std::uint8_t t2 = thresholds_[phase][1];
  const std::uint8_t t3 = thresholds_[phase][2];
  for (std::size_t i = 0; i < kAreaBytes; ++i) {
    const std::uint8_t luma = luma_[i];
    area_[i] = static_cast<std::uint8_t>((luma >= t1 ? kLine1 : 0) | (luma >= t2 ? kLine2 : 0) |
                                         (luma >= t3 ? kLine3 : 0));
  }
  for (int k = 0; k < kPictureLines; ++k) {
    std::memcpy(field.data() + kVerticalSyncSamples + (kPictureFirstLine + k) * kLineSamples +
                    kPictureFirstPosition,
                area_.data() + k * kPictureSamples, kPictureSamples);
  }
  drawn_[phase] = true;
  return field.data();
}

const std::uint8_t* SimulatedDigitiser::FieldUnder(Ticks now) {
  const std::int64_t field = FloorDiv(now - kFirstFieldStart, kFieldTicks);
  UsePictureOf(field, now);
  current_ = FieldAtPhase();
  begin_ = kFirstFieldStart + field * kFieldTicks;
  end_ = begin_ + kFieldTicks;
  return current_;
}

std::uint8_t SimulatedDigitiser::Read(PortRegister reg, Ticks now) {
  if (reg != PortRegister::kStatus) return latches_.Load(reg);
  // Reads come in runs within one field: keep to a subtraction and a constant division.
  const std::uint8_t* field = now >= begin_ && now < end_ ? current_ : FieldUnder(now);
  return field[(now - begin_) / pc::kSamplePeriod];
}

PortDevice::StatusRun SimulatedDigitiser::StatusRunAt(Ticks now) {
  if (now < begin_ || now >= end_) FieldUnder(now);
  return {current_, begin_, end_};
}

void SimulatedDigitiser::Write(PortRegister reg, std::uint8_t value, Ticks) {
  if (reg == PortRegister::kData && pc::PhaseOfData(value) != pc::PhaseOfData(latches_.data)) {
    current_ = nullptr;  // the field cached for reads is the old phase's
    end_ = begin_;
  }
  latches_.Store(reg, value);
}

void SimulatedDigitiser::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count,
                                   Ticks start) {
  if (count == 0) return;
  if (reg != PortRegister::kStatus) {
    std::memset(dest, Read(reg, start), count);
    return;
  }
  // Successive reads take successive samples: copy whole runs of each field.
  Ticks now = start;
  while (count > 0) {
    const std::uint8_t* field = FieldUnder(now);
    const auto at = static_cast<std::size_t>((now - begin_) / pc::kSamplePeriod);
    const std::size_t run = std::min(count, kFieldSamples - at);
    std::memcpy(dest, field + at, run);
    dest += run;
    count -= run;
    now += static_cast<Ticks>(run) * pc::kSamplePeriod;
  }
}

}  // namespace devices
