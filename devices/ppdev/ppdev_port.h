// `parport:DEVICE`: a real printer port through Linux ppdev (/dev/parportN),
// for the digitiser on real hardware. Reads and writes go straight to the
// port's registers; the machine time of each access is ignored, since the
// hardware keeps its own. A block of status reads is as fast as ppdev allows.
// A port that goes away during the run then reads as one with nothing plugged
// in, and says so once through the fault report.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "devices/port_device.h"
#include "devices/ppdev/ppdev_calls.h"

namespace devices {

// Takes the one line that says a port went away during the run.
using FaultReport = std::function<void(const std::string& line)>;

// Opens the node at `path` and claims the port for this process alone, or gives nullptr and
// a one-line `error` saying what to do (such as joining the group that owns the node). The
// port is released and the node closed when the device is destroyed.
std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error,
                                        FaultReport fault = {});

// The same through `calls`, which must not be null (the system's ppdev calls, or a fake in
// tests); `fault` (if set) hears of a port that fails after it was opened.
std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error,
                                        std::unique_ptr<PpdevCalls> calls, FaultReport fault = {});

}  // namespace devices
