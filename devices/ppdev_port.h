// A real printer port through Linux ppdev (/dev/parportN): the digitiser on
// real hardware.
#pragma once

#include <memory>
#include <string>

#include "devices/port_device.h"

namespace devices {

// nullptr and a one-line `error` saying what to do when the device cannot be opened or
// claimed (such as joining the group that owns it).
std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error);

}  // namespace devices
