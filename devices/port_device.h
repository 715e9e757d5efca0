// What plugs into a printer port: a device answers reads and writes of the
// port's three registers. The emulated PC routes each access of a port's
// addresses here, with the machine time of the access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/machine_time.h"
#include "pc/printer_port.h"

namespace devices {

using pc::PortRegister;
using pc::Ticks;

class PortDevice {
 public:
  virtual ~PortDevice() = default;
  // A short description for messages and --help, such as "pattern" or "stream:cap.bin".
  virtual std::string Name() const = 0;
  // The byte the PC reads from `reg` at machine time `now`.
  virtual std::uint8_t Read(PortRegister reg, Ticks now) = 0;
  // The PC writes `value` to `reg` at machine time `now`.
  virtual void Write(PortRegister reg, std::uint8_t value, Ticks now) = 0;
  // `count` reads of `reg` back to back, the first at `start`, one sample period apart.
  virtual void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) {
    for (std::size_t i = 0; i < count; ++i) {
      dest[i] = Read(reg, start + static_cast<Ticks>(i) * pc::kSamplePeriod);
    }
  }

  // The status run (pc/printer_port.h) holds until the device is next called.
  using StatusRun = pc::StatusRun;
  // Does what Read(kStatus, now) does and gives the run that holds `now`; a device whose
  // status is not such a run gives none, is not asked again, and has that read made by Read.
  virtual StatusRun StatusRunAt(Ticks /*now*/) { return {}; }
};

}  // namespace devices
