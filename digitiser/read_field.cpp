#include <algorithm>
#include <cstdint>

#include "digitiser/digitiser.h"
#include "digitiser/kernels/sync_run.h"
#include "pc/printer_port.h"

namespace digitiser {
namespace {

// Reads until kSyncRun samples in a row have the sync bit `sync`, each read taking one of
// `budget` first; false when the budget would run out (it is never spent to 0 by a read).
// Looks ahead where the run of the read cache answers, reads one at a time where it does not.
bool WaitForRun(pc::PortReader& status, bool sync, std::uint16_t& budget) {
  int run = 0;
  while (run < kSyncRun) {
    if (budget <= 1) return false;
    const std::span<const std::uint8_t> ahead = status.Ahead();
    if (ahead.empty()) {
      --budget;
      const std::uint8_t sample = status.Read();
      kernels::plain::GoOnWithRun<kSyncRun>(&sample, 1, sync, run);
      continue;
    }
    const std::size_t allowed = std::min<std::size_t>(ahead.size(), budget - 1u);
    const std::size_t taken = kernels::GoOnWithRun<kSyncRun>(ahead.data(), allowed, sync, run);
    status.Skip(taken);
    budget = static_cast<std::uint16_t>(budget - taken);
  }
  return true;
}

}  // namespace

// Runs with interrupts disabled: the sampling rate is the rate of these reads, so the wait
// does nothing but read, test the sync bit and count.
bool ReadField(pc::Services& services, std::uint16_t port, std::uint16_t count,
               std::uint8_t* buffer) {
  {
    pc::PortReader status = services.ReadsOf(port);
    std::uint16_t budget = kSyncBudget;
    if (!WaitForRun(status, false, budget) || !WaitForRun(status, true, budget)) return false;
  }
  services.PortReadBlock(port, buffer, count);
  return true;
}

}  // namespace digitiser
