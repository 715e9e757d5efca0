#include "devices/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace devices {
namespace {

constexpr std::int64_t kFieldNs = 20'000'000;

const char* const kLimitsAdvice =
    "add '@audio - rtprio 20' and '@audio - memlock unlimited' to "
    "/etc/security/limits.d/grabvga.conf, join group audio and log in again (or run as root)";

std::int64_t ReadNumber(const char* path, std::int64_t otherwise) {
  std::ifstream file(path);
  std::int64_t value;
  return file >> value ? value : otherwise;
}

}  // namespace

std::string MakeThisThreadRealtime() {
  int priority = kRealtimePriority;
  if (::geteuid() != 0) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    }
    if (priority < 1) {
      return std::string("--realtime: not allowed a real-time priority (its rtprio limit is 0): ") +
             kLimitsAdvice;
    }
  }
#ifdef __EMSCRIPTEN__
  // The page's build has no threads of its own to raise (nor a real port to sample).
  return "--realtime: the page has no real-time threads";
#else
  struct sched_param param {};
  param.sched_priority = priority;
  if (const int error = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param); error != 0) {
    return std::string("--realtime: cannot take a real-time priority (") + std::strerror(error) +
           "): " + kLimitsAdvice;
  }
  return "";
#endif
}

std::string LockInMemory(const void* at, std::size_t size) {
  if (::geteuid() == 0 && ::mlockall(MCL_CURRENT) != 0) {
    return std::string("--realtime: cannot lock the program in memory: ") + std::strerror(errno);
  }
  if (size > 0 && ::mlock(at, size) != 0) {
    return std::string("--realtime: cannot lock the port's samples in memory (") +
           std::strerror(errno) + "): " + kLimitsAdvice;
  }
  return "";
}

std::int64_t ThrottlePauseNs(std::int64_t runtime_us, std::int64_t period_us) {
  if (runtime_us < 0 || period_us <= 0 || runtime_us >= period_us) return 0;
  // The share the throttle keeps back, of each field, twice over.
  return 2 * kFieldNs * (period_us - runtime_us) / period_us;
}

std::int64_t ThrottlePauseNs() {
  return ThrottlePauseNs(ReadNumber("/proc/sys/kernel/sched_rt_runtime_us", -1),
                         ReadNumber("/proc/sys/kernel/sched_rt_period_us", 0));
}

}  // namespace devices
