#include "tests/support/fake_field_device.h"

#include "pc/printer_port.h"

namespace test_support {
namespace {

// Level 0..3 of grey level g at `phase`: how many of the thresholds 4(L-1) + phase + 1,
// L = 1..3, g reaches.
unsigned LevelOf(unsigned g, unsigned phase) {
  unsigned level = 0;
  for (unsigned l = 1; l <= 3; ++l) level += g >= 4 * (l - 1) + phase + 1 ? 1u : 0u;
  return level;
}

}  // namespace

FieldDevice::FieldDevice(const GreyPicture& picture)
    : position_(kField - 200) {  // in the picture lines: the first wait is short
  for (unsigned phase = 0; phase < 4; ++phase) {
    std::vector<std::uint8_t>& field = fields_[phase];
    field.assign(kVsync, pc::kSyncBit);
    for (int line = 0; line < kLines; ++line) {
      for (int position = 0; position < kPicture; ++position) {
        // Position 0 is the sample decoding drops; positions 1..70 are samples 0..69.
        const int sample = position - 1;
        const bool shown = line < 250 && sample >= 0 && sample < 70;
        const unsigned g = shown ? picture(line, sample) : 0;
        field.push_back(pc::PictureSample(LevelOf(g, phase)));
      }
      field.insert(field.end(), kLineSync, pc::kSyncBit);
    }
  }
}

std::uint8_t FieldDevice::Read(devices::PortRegister reg, devices::Ticks) {
  if (reg != devices::PortRegister::kStatus) return latches_.Load(reg);
  const std::uint8_t sample = fields_[pc::PhaseOfData(latches_.data)][position_];
  position_ = (position_ + 1) % kField;
  return sample;
}

void FieldDevice::Write(devices::PortRegister reg, std::uint8_t value, devices::Ticks) {
  writes.emplace_back(reg, value);
  latches_.Store(reg, value);
}

}  // namespace test_support
