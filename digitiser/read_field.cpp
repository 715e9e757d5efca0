#include "digitiser/digitiser.h"
#include "pc/printer_port.h"

namespace digitiser {

// Runs with interrupts disabled: the sampling rate is the rate of these reads, so the wait
// does nothing but read, test the sync bit and count.
bool ReadField(pc::Services& pc, std::uint16_t port, std::uint16_t count, std::uint8_t* buffer) {
  {
    pc::Services::PortReader status(pc, port);
    std::uint16_t budget = kSyncBudget;
    for (int run = 0; run < kSyncRun;) {
      if (--budget == 0) return false;
      run = (status.Read() & pc::kSyncBit) ? 0 : run + 1;
    }
    for (int run = 0; run < kSyncRun;) {
      if (--budget == 0) return false;
      run = (status.Read() & pc::kSyncBit) ? run + 1 : 0;
    }
  }
  pc.PortReadBlock(port, buffer, count);
  return true;
}

}  // namespace digitiser
