// The emulated PC's port I/O: dispatch to the device on each printer port. A status read
// that a device answers with a run of status samples leaves the run to the read cache
// (pc/port_read_cache.h), which answers the reads that follow without a call: a capture's
// sync wait reads the status register a few thousand times a field.
#include <algorithm>

#include "machine/emulated_pc.h"

namespace machine {

using pc::PortRegister;

EmulatedPc::Port* EmulatedPc::PortAt(std::uint16_t address, PortRegister& reg) {
  for (auto& port : ports_) {
    const unsigned offset = static_cast<unsigned>(address - port.base);
    if (port.device != nullptr && offset <= pc::kControlOffset) {
      reg = static_cast<PortRegister>(offset);
      return &port;
    }
  }
  return nullptr;
}

void EmulatedPc::PortWrite(std::uint16_t port, std::uint8_t value) {
  if (config_.trace) config_.trace->Out(port, value);
  reads_.Forget();
  PortRegister reg;
  if (Port* p = PortAt(port, reg)) p->device->Write(reg, value, reads_.Now());
}

pc::ReadAnswer EmulatedPc::Refill(std::uint16_t port, pc::Ticks at) {
  if (config_.trace) config_.trace->In(port);
  PortRegister reg;
  Port* p = PortAt(port, reg);
  if (p == nullptr) return {0xFF, {}};  // nothing answers: the bus floats high
  // A trace logs every read, so it takes them all one by one.
  if (reg == PortRegister::kStatus && p->gives_status_runs && !config_.trace) {
    const devices::PortDevice::StatusRun run = p->device->StatusRunAt(at);
    if (run.samples != nullptr) return {run.At(at), run};
    p->gives_status_runs = false;
  }
  return {p->device->Read(reg, at), {}};
}

void EmulatedPc::PortReadBlock(std::uint16_t port, std::uint8_t* dest, std::uint16_t count) {
  if (config_.trace) config_.trace->InBlock(port, count);
  reads_.Forget();
  PortRegister reg;
  if (Port* p = PortAt(port, reg)) {
    p->device->ReadBlock(reg, dest, count, reads_.Now());
  } else {
    std::fill_n(dest, count, 0xFF);
  }
  reads_.Advance(static_cast<pc::Ticks>(count) * pc::kSamplePeriod);
  ++stats_.captures;
  block_read_in_span_ = true;
}

}  // namespace machine
