#include "devices/unplugged_port.h"

#include <cstring>

namespace devices {

std::uint8_t UnpluggedPort::Read(PortRegister reg, Ticks) {
  switch (reg) {
    case PortRegister::kData:
      return data_;
    case PortRegister::kControl:
      return control_;
    case PortRegister::kStatus:
      break;
  }
  return kFloatingStatus;
}

void UnpluggedPort::Write(PortRegister reg, std::uint8_t value, Ticks) {
  if (reg == PortRegister::kData) data_ = value;
  if (reg == PortRegister::kControl) control_ = value;
}

void UnpluggedPort::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count,
                              Ticks start) {
  if (count > 0) std::memset(dest, Read(reg, start), count);
}

}  // namespace devices
