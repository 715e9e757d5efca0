#include "devices/simulated_digitiser.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace devices {
namespace {

constexpr Ticks kFieldTicks = kFieldSamples * pc::kSamplePeriod;
// The field samples from the first picture sample to just after the last: outside them a
// field is the same at every phase and for every picture.
constexpr std::size_t kAreaBegin =
    kVerticalSyncSamples + kPictureFirstLine * kLineSamples + kPictureFirstPosition;
constexpr std::size_t kAreaEnd = kAreaBegin + (kPictureLines - 1) * kLineSamples + kPictureSamples;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// A field with every picture sample black.
constexpr std::array<std::uint8_t, kFieldSamples> kBlankField = [] {
  std::array<std::uint8_t, kFieldSamples> field{};
  for (int i = 0; i < kFieldSamples; ++i) {
    const bool sync =
        i < kVerticalSyncSamples || (i - kVerticalSyncSamples) % kLineSamples < kLineSyncSamples;
    field[i] = sync ? pc::kSyncBit : pc::PictureSample(0);
  }
  return field;
}();

// The status bytes of kCount luma samples, given the lowest luma of each level. The level
// lines fill from bit 4 up, so line L of a sample is on when its luma reaches the L-th
// threshold: three compares per sample.
template <std::size_t kCount>
void LevelsOfSome(const std::uint8_t* __restrict luma, std::uint8_t* __restrict out,
                  const std::array<std::uint8_t, 3>& thresholds) {
  constexpr std::uint8_t kLine1 = pc::PictureSample(1);
  constexpr std::uint8_t kLine2 = pc::PictureSample(2) ^ pc::PictureSample(1);
  constexpr std::uint8_t kLine3 = pc::PictureSample(3) ^ pc::PictureSample(2);
  const std::uint8_t t1 = thresholds[0], t2 = thresholds[1], t3 = thresholds[2];
  for (std::size_t i = 0; i < kCount; ++i) {
    const std::uint8_t l = luma[i];
    out[i] = static_cast<std::uint8_t>((l >= t1 ? kLine1 : 0) | (l >= t2 ? kLine2 : 0) |
                                       (l >= t3 ? kLine3 : 0));
  }
}

// The same for any count: whole vectors of 16, the last one overlapping the one before
// rather than a sample at a time (a line's 70 samples are 5 vectors, not 4 and 6 samples).
void LevelsOf(const std::uint8_t* luma, std::size_t count, std::uint8_t* out,
              const std::array<std::uint8_t, 3>& thresholds) {
  constexpr std::size_t kVector = 16;
  if (count < kVector) {
    for (std::size_t i = 0; i < count; ++i) LevelsOfSome<1>(luma + i, out + i, thresholds);
    return;
  }
  for (std::size_t i = 0; i + kVector < count; i += kVector) {
    LevelsOfSome<kVector>(luma + i, out + i, thresholds);
  }
  LevelsOfSome<kVector>(luma + count - kVector, out + count - kVector, thresholds);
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
  run_ = {};
  const GreyPicture& picture = source_->PictureAt(now);
  // The source keeps the picture until its next call, which only this makes: its luma is
  // read where it is. A source that breaks the size contract gets no more than the area
  // from it, and black for the rest.
  if (picture.luma.size() >= short_picture_.size()) {
    luma_ = picture.luma.data();
  } else {
    short_picture_.fill(0);
    std::copy(picture.luma.begin(), picture.luma.end(), short_picture_.begin());
    luma_ = short_picture_.data();
  }
  if (have_picture_ && picture.serial == serial_) return;
  serial_ = picture.serial;
  have_picture_ = true;
  drawn_.fill(false);
}

const std::uint8_t* SimulatedDigitiser::FieldAtPhase() {
  const unsigned phase = pc::PhaseOfData(latches_.data);
  std::vector<std::uint8_t>& field = fields_[phase];
  if (field.empty()) field.assign(kBlankField.begin(), kBlankField.end());
  if (!drawn_[phase]) {
    CopySamples(kAreaBegin, kAreaEnd - kAreaBegin, field.data() + kAreaBegin);
    drawn_[phase] = true;
  }
  return field.data();
}

void SimulatedDigitiser::CopySamples(std::size_t at, std::size_t count, std::uint8_t* dest) {
  const unsigned phase = pc::PhaseOfData(latches_.data);
  if (drawn_[phase]) {
    std::memcpy(dest, fields_[phase].data() + at, count);
    return;
  }
  // Not drawn: straight from the picture, each line's samples between the blank field's.
  const std::size_t end = at + count;
  std::size_t blank = at;  // the blank field's samples from here on are not yet copied
  const std::size_t first = at > kAreaBegin ? (at - kAreaBegin) / kLineSamples : 0;
  for (std::size_t k = first; k < kPictureLines; ++k) {
    const std::size_t line = kAreaBegin + k * kLineSamples;
    if (line >= end) break;
    const std::size_t from = std::max(line, at);
    const std::size_t to = std::min(line + kPictureSamples, end);
    if (from < to) {
      std::memcpy(dest + (blank - at), kBlankField.data() + blank, from - blank);
      LevelsOf(luma_ + k * kPictureSamples + (from - line), to - from, dest + (from - at),
               thresholds_[phase]);
      blank = to;
    }
  }
  std::memcpy(dest + (blank - at), kBlankField.data() + blank, end - blank);
}

Ticks SimulatedDigitiser::UseFieldUnder(Ticks now) {
  const std::int64_t field = FloorDiv(now - kFirstFieldStart, kFieldTicks);
  UsePictureOf(field, now);
  return kFirstFieldStart + field * kFieldTicks;
}

void SimulatedDigitiser::UseRunUnder(Ticks now) {
  const Ticks field_begin = UseFieldUnder(now);
  const auto at = static_cast<std::size_t>((now - field_begin) / pc::kSamplePeriod);
  std::size_t first = 0, end = kFieldSamples;
  if (at < kAreaBegin) {
    end = kAreaBegin;
    run_.samples = kBlankField.data();
  } else if (at >= kAreaEnd) {
    first = kAreaEnd;
    run_.samples = kBlankField.data() + first;
  } else {
    run_.samples = FieldAtPhase();
  }
  run_.begin = field_begin + static_cast<Ticks>(first) * pc::kSamplePeriod;
  run_.end = field_begin + static_cast<Ticks>(end) * pc::kSamplePeriod;
}

std::uint8_t SimulatedDigitiser::Read(PortRegister reg, Ticks now) {
  if (reg != PortRegister::kStatus) return latches_.Load(reg);
  // Reads come in runs within one field: keep to a subtraction and a constant division.
  if (!run_.Holds(now)) UseRunUnder(now);
  return run_.At(now);
}

PortDevice::StatusRun SimulatedDigitiser::StatusRunAt(Ticks now) {
  if (!run_.Holds(now)) UseRunUnder(now);
  return run_;
}

void SimulatedDigitiser::Write(PortRegister reg, std::uint8_t value, Ticks) {
  if (reg == PortRegister::kData && pc::PhaseOfData(value) != pc::PhaseOfData(latches_.data)) {
    run_ = {};  // the run cached for reads may be the old phase's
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
  // Successive reads take successive samples: whole runs of each field.
  Ticks now = start;
  while (count > 0) {
    const Ticks field_begin = UseFieldUnder(now);
    const auto at = static_cast<std::size_t>((now - field_begin) / pc::kSamplePeriod);
    const std::size_t run = std::min(count, kFieldSamples - at);
    CopySamples(at, run, dest);
    dest += run;
    count -= run;
    now += static_cast<Ticks>(run) * pc::kSamplePeriod;
  }
}

}  // namespace devices
