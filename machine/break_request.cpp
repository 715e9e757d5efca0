#include "machine/break_request.h"

#include <time.h>

#include <algorithm>
#include <atomic>

namespace pc {
namespace {

// When the pending request was raised (CLOCK_MONOTONIC, never 0); 0 when none is pending.
// One word for both, so that a handler interrupting another never sees one without the other.
std::atomic<std::int64_t> g_pending_since_ns{0};
std::atomic<std::uint64_t> g_taken{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // safe in a signal handler
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

bool RequestCtrlBreak() {
  std::int64_t none = 0;
  return !g_pending_since_ns.compare_exchange_strong(none,
                                                     std::max<std::int64_t>(MonotonicNs(), 1));
}

bool TakeCtrlBreakRequest() {
  // A load first: the machine asks at every key test, and there is rarely a request.
  if (g_pending_since_ns.load(std::memory_order_relaxed) == 0) return false;
  if (g_pending_since_ns.exchange(0) == 0) return false;
  g_taken.fetch_add(1);
  return true;
}

bool CtrlBreakRequested() {
  return g_pending_since_ns.load() != 0;
}

std::uint64_t CtrlBreaksTaken() {
  return g_taken.load();
}

}  // namespace pc
