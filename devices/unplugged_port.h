// `none`: a printer port with nothing plugged in. Its status register never
// changes; data and control read back what was written.
#pragma once

#include <cstdint>
#include <string>

#include "devices/port_device.h"
#include "devices/port_latches.h"

namespace devices {

// Every status line floats high; the port inverts BUSY, so the sync bit reads 0 and the
// rest read 1 (a picture sample of level 3 forever, which never gives a sync).
inline constexpr std::uint8_t kFloatingStatus = static_cast<std::uint8_t>(~pc::kSyncBit);

class UnpluggedPort final : public PortDevice {
 public:
  std::string Name() const override { return "none"; }
  std::uint8_t Read(PortRegister reg, Ticks now) override;
  void Write(PortRegister reg, std::uint8_t value, Ticks now) override;
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override;

 private:
  PortLatches latches_;
};

}  // namespace devices
