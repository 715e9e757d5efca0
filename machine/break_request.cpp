#include "machine/break_request.h"

#include <atomic>

namespace pc {
namespace {

std::atomic<bool> g_break_request{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

bool RequestCtrlBreak() {
  return g_break_request.exchange(true, std::memory_order_relaxed);
}

bool CtrlBreakRequested() {
  return g_break_request.load(std::memory_order_relaxed);
}

bool TakeCtrlBreakRequest() {
  return g_break_request.exchange(false, std::memory_order_relaxed);
}

}  // namespace pc
