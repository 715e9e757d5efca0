#include "devices/unplugged_port.h"

#include <cstring>

namespace devices {

std::uint8_t UnpluggedPort::Read(PortRegister reg, Ticks) {
  if (reg != PortRegister::kStatus) return latches_.Load(reg);
  return kFloatingStatus;
}

void UnpluggedPort::Write(PortRegister reg, std::uint8_t value, Ticks) {
  latches_.Store(reg, value);
}

void UnpluggedPort::ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count,
                              Ticks start) {
  if (count > 0) std::memset(dest, Read(reg, start), count);
}

}  // namespace devices
