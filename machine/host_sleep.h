// The machine's waits on the host. In the web build the machine shares the page's one
// thread, so a wait hands it back to the browser (emscripten_sleep under ASYNCIFY) rather
// than blocking it.
#pragma once

#include <chrono>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <thread>
#endif

namespace machine {

inline void HostSleep(std::chrono::nanoseconds duration) {
#if defined(__EMSCRIPTEN__)
  // The page's timers fire a millisecond or so late; waking that much early keeps a paced
  // clock from falling behind and jumping (which can cost a capture its sync).
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  emscripten_sleep(static_cast<unsigned>(ms > 1 ? ms - 1 : ms));
#else
  std::this_thread::sleep_for(duration);
#endif
}

}  // namespace machine
