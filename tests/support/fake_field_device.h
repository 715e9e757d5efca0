// A scripted digitiser for whole-program tests: a field of status samples
// made from a picture of grey levels chosen by the test, laid out so that
// image line k, sample j of both programs is exactly picture (k, j).
//
// The stream does not follow the clock: each status read takes the next
// sample of an endless run of identical fields. A field is a vertical sync of
// kVsync samples, then kLines lines of kPicture picture samples and
// kLineSync sync samples. The capture's sync wait ends 8 samples into the
// vertical sync, so a block starts with kVsync - 8 = 500 sync samples: both
// decoding starts (raw byte 0 and 500) find line 0 next, drop its first
// sample and store picture positions 1 to Width.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/port_device.h"
#include "devices/port_latches.h"

namespace test_support {

// Grey level 0..12 of picture line 0..249, sample 0..69.
using GreyPicture = std::function<std::uint8_t(int line, int sample)>;

class FieldDevice final : public devices::PortDevice {
 public:
  static constexpr int kVsync = 508;
  static constexpr int kLines = 300;  // 250 picture lines, then black ones
  static constexpr int kPicture = 72;
  static constexpr int kLineSync = 6;
  static constexpr int kField = kVsync + kLines * (kPicture + kLineSync);

  explicit FieldDevice(const GreyPicture& picture);

  std::string Name() const override { return "fake-field"; }
  std::uint8_t Read(devices::PortRegister reg, devices::Ticks now) override;
  void Write(devices::PortRegister reg, std::uint8_t value, devices::Ticks now) override;

  // Every write, in order.
  std::vector<std::pair<devices::PortRegister, std::uint8_t>> writes;

 private:
  std::array<std::vector<std::uint8_t>, 4> fields_;  // the field as read at each phase
  devices::PortLatches latches_;
  std::size_t position_;
};

}  // namespace test_support
