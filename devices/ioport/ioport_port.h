// `ioport:BASE`: a real printer port read with the processor's port instructions after
// ioperm, for owners whose ppdev reads are too slow (about 1 µs a read against 1.5). BASE
// is one of the PC's four printer-port bases, 0x378, 0x278, 0x3BC or 0x2BC, in
// hexadecimal with 0x, any case. Needs root or CAP_SYS_RAWIO, and a kernel that gives port
// access; reads and writes go straight to the registers, whatever the machine time.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "devices/ioport/ioport_calls.h"
#include "devices/port_device.h"

namespace devices {

// The base that `text` names, or none when it is not one of the four written as above.
std::optional<std::uint16_t> ParseIoportBase(const std::string& text);

// Opens the port at `base_text` through `calls` (the system's when null), or gives nullptr
// and a one-line `error` saying which right or which kernel support is missing.
std::unique_ptr<PortDevice> OpenIoport(const std::string& base_text, std::string& error,
                                       std::unique_ptr<IoportCalls> calls = nullptr);

}  // namespace devices
