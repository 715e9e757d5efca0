#include "machine/break_request.h"

#include <atomic>

namespace machine {
namespace {

// Lock-free, so that signal handlers may set them.
std::atomic<bool> g_pending{false};
std::atomic<std::uint64_t> g_taken{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

}  // namespace

bool RequestCtrlBreak() {
  return g_pending.exchange(true);
}

bool TakeCtrlBreakRequest() {
  // A load first: the machine asks at every key test, and there is rarely a request.
  if (!g_pending.load(std::memory_order_relaxed)) return false;
  if (!g_pending.exchange(false)) return false;
  g_taken.fetch_add(1);
  return true;
}

bool CtrlBreakRequested() {
  return g_pending.load();
}

std::uint64_t CtrlBreaksTaken() {
  return g_taken.load();
}

}  // namespace machine
