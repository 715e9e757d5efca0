// Turns a --lptN=DEVICE value into the device plugged into that port.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "devices/port_device.h"

namespace devices {

struct DeviceOptions {
  bool paced = true;  // the machine clock keeps to the wall clock
};

struct OpenedDevice {
  std::unique_ptr<PortDevice> device;  // nullptr for "absent" (no port) or on error
  std::string error;                   // one line saying what was wrong; empty on success
};

// DEVICE is one of: absent, none, pattern, image:PATH, video:PATH, camera:DEVICE,
// stream:PATH, parport:DEVICE.
OpenedDevice OpenDevice(std::string_view spec, const DeviceOptions& options);

}  // namespace devices
