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

#ifdef GRAB_RTKIT
#include <systemd/sd-bus.h>
#endif

namespace devices {
namespace {

constexpr std::int64_t kFieldNs = 20'000'000;
constexpr rlim_t kRtkitRunUs = 200'000;  // rtkit's most processor time without blocking

const char* const kLimitsAdvice =
    "add '@audio - rtprio 20' and '@audio - memlock unlimited' to "
    "/etc/security/limits.d/grabvga.conf, join group audio and log in again (or run as root)";

std::int64_t ReadNumber(const char* path, std::int64_t otherwise) {
  std::ifstream file(path);
  std::int64_t value;
  return file >> value ? value : otherwise;
}

#ifndef __EMSCRIPTEN__
// Asks rtkit over the system bus to make the calling thread real-time: "" when it did,
// else why not. rtkit wants the process to have an RLIMIT_RTTIME within its own (200 ms of
// processor time without blocking), which is set first; the sampler blocks well within it
// (SamplerOptions::most_run_ns).
std::string AskRtkit(int priority) {
#ifdef GRAB_RTKIT
  struct rlimit rttime {};
  if (::getrlimit(RLIMIT_RTTIME, &rttime) == 0 &&
      (rttime.rlim_max == RLIM_INFINITY || rttime.rlim_max > kRtkitRunUs)) {
    rttime.rlim_cur = rttime.rlim_max = kRtkitRunUs;
    if (::setrlimit(RLIMIT_RTTIME, &rttime) != 0) return std::strerror(errno);
  }
  sd_bus* bus = nullptr;
  if (const int result = sd_bus_open_system(&bus); result < 0) return std::strerror(-result);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int result = sd_bus_call_method(
      bus, "org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
      "org.freedesktop.RealtimeKit1", "MakeThreadRealtime", &error, nullptr, "tu",
      static_cast<std::uint64_t>(::gettid()), static_cast<std::uint32_t>(priority));
  std::string why;
  if (result < 0) why = error.message != nullptr ? error.message : std::strerror(-result);
  sd_bus_error_free(&error);
  sd_bus_unref(bus);
  return why;
#else
  (void)priority;
  return "not in this build";
#endif
}
#endif

}  // namespace

std::string MakeThisThreadRealtime(bool ask_rtkit) {
#ifdef __EMSCRIPTEN__
  // The page's build has no threads of its own to raise (nor a real port to sample).
  return "--realtime: the page has no real-time threads";
#else
  int priority = kRealtimePriority;
  if (::geteuid() != 0) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      priority = std::min<int>(priority, static_cast<int>(limit.rlim_cur));
    }
    if (priority < 1) {
      // No rtprio limit: rtkit, where it runs, may give the thread a priority.
      const std::string rtkit = ask_rtkit ? AskRtkit(kRealtimePriority) : "not asked";
      if (rtkit.empty()) return "";
      return "--realtime: not allowed a real-time priority (its rtprio limit is 0; rtkit: " +
             rtkit + "): " + kLimitsAdvice;
    }
  }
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
