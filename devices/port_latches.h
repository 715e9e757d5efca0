// The data and control registers of a printer port are latches: a read gives
// back what the PC last wrote. Devices that only answer the status register
// keep these for the other two.
#pragma once

#include <cstdint>

#include "pc/printer_port.h"

namespace devices {

struct PortLatches {
  std::uint8_t data = 0;
  std::uint8_t control = 0;

  // Stores a write of the data or control register; a write of status does nothing.
  void Store(pc::PortRegister reg, std::uint8_t value) {
    if (reg == pc::PortRegister::kData) data = value;
    if (reg == pc::PortRegister::kControl) control = value;
  }
  // The latch of the data or control register.
  std::uint8_t Load(pc::PortRegister reg) const {
    return reg == pc::PortRegister::kControl ? control : data;
  }
};

}  // namespace devices
