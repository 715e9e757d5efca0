#include "devices/device_table.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "devices/ioport/ioport_port.h"
#include "devices/pattern_source.h"
#include "devices/ppdev/ppdev_port.h"
#include "devices/realtime.h"
#include "devices/simulated_digitiser.h"
#include "devices/source_module.h"
#include "devices/status_stream.h"
#include "devices/timed_port.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

OpenedDevice Absent(const std::string&, const std::string&, const DeviceOptions&) {
  return {nullptr, ""};
}

OpenedDevice Unplugged(const std::string&, const std::string&, const DeviceOptions&) {
  return {std::make_unique<UnpluggedPort>(), ""};
}

OpenedDevice Pattern(const std::string& device, const std::string&, const DeviceOptions&) {
  return {std::make_unique<SimulatedDigitiser>(device, std::make_unique<PatternSource>()), ""};
}

// The simulated digitiser over the FFmpeg module's source of `kind` ("image", "video" or
// "camera"), or the source's error.
OpenedDevice ModuleSource(std::string_view kind, const std::string& device,
                          const std::string& argument, const DeviceOptions& options) {
  std::string error;
  auto source = OpenModuleSource(kind, argument, options.paced, error);
  if (!source) return {nullptr, std::move(error)};
  const std::int64_t length_us = source->LengthUs();
  return {std::make_unique<SimulatedDigitiser>(device, std::move(source)), "", length_us};
}

OpenedDevice Image(const std::string& device, const std::string& argument,
                   const DeviceOptions& options) {
  return ModuleSource("image", device, argument, options);
}

OpenedDevice Video(const std::string& device, const std::string& argument,
                   const DeviceOptions& options) {
  return ModuleSource("video", device, argument, options);
}

OpenedDevice Camera(const std::string& device, const std::string& argument,
                    const DeviceOptions& options) {
  return ModuleSource("camera", device, argument, options);
}

// `port`, or `error` when there is none.
OpenedDevice Port(std::unique_ptr<PortDevice> port, std::string error) {
  if (!port) return {nullptr, std::move(error)};
  return {std::move(port), ""};
}

// A port on real time, read by a sampler of its own when the options ask for that.
// `clock` is the port's time line (a timed port's own; else the host's).
OpenedDevice RealTimePort(std::unique_ptr<PortDevice> port, std::string error,
                          const DeviceOptions& options, HostClock clock = SystemHostClock()) {
  if (!port || !options.sampled) return Port(std::move(port), std::move(error));
  SamplerOptions sampler;
#ifdef __EMSCRIPTEN__
  sampler.thread = false;  // the page has one thread: samples are taken as reads wait
#endif
  sampler.realtime = options.realtime;
  if (options.realtime) sampler.yield_after_block_ns = ThrottlePauseNs();
  sampler.say = options.fault;
  return {MakeSampledPort(std::move(port), std::move(clock), options.timing, sampler), ""};
}

OpenedDevice Stream(const std::string&, const std::string& argument, const DeviceOptions&) {
  std::string error;
  auto port = OpenStatusStream(argument, error);
  return Port(std::move(port), std::move(error));
}

OpenedDevice Parport(const std::string&, const std::string& argument,
                     const DeviceOptions& options) {
  std::string error;
  auto port = OpenParport(argument, error, options.fault);
  return RealTimePort(std::move(port), std::move(error), options);
}

OpenedDevice Ioport(const std::string&, const std::string& argument, const DeviceOptions& options) {
  std::string error;
  auto port = OpenIoport(argument, error);
  return RealTimePort(std::move(port), std::move(error), options);
}

// The picture sources that `timed:` puts on the host's clock.
constexpr std::string_view kTimedSources[] = {"pattern", "image:", "video:", "camera:"};

OpenedDevice Timed(const std::string& device, const std::string& argument,
                   const DeviceOptions& options) {
  const bool source =
      std::any_of(std::begin(kTimedSources), std::end(kTimedSources), [&](std::string_view kind) {
        return kind.ends_with(':') ? argument.starts_with(kind) : argument == kind;
      });
  if (!source) {
    return {nullptr, "device '" + device +
                         "': timed: takes a picture source (use timed:pattern, timed:image:PATH, "
                         "timed:video:PATH or timed:camera:DEVICE)"};
  }
  DeviceOptions inner = options;
  inner.sampled = false;
  OpenedDevice signal = OpenDevice(argument, inner);
  if (!signal.device) return signal;
  TimedPort timed =
      MakeTimedPort(std::move(signal.device), options.port_read_ns, SystemHostClock());
  OpenedDevice opened = RealTimePort(std::move(timed.device), "", options, timed.clock);
  opened.length_us = signal.length_us;
  return opened;
}

constexpr DeviceKind kKinds[] = {
    {"absent", "", "no port: its BIOS word is 0", Absent},
    {"none", "", "a port with nothing plugged in: the status register never changes", Unplugged},
    {"pattern", "", "the simulated digitiser, fed by a built-in moving test picture", Pattern},
    {"image", "PATH", "the simulated digitiser, fed by a still image (PNG, JPEG, ...)", Image},
    {"video", "PATH", "the simulated digitiser, fed by a video file or stream URL, looped", Video},
    {"camera", "DEVICE", "the simulated digitiser, fed by a camera such as /dev/video0", Camera},
    {"stream", "PATH", "a recorded stream of status bytes, one per status read, looped", Stream},
    {"parport", "DEVICE", "a real printer port through Linux ppdev, such as /dev/parport0", Parport,
     true},
    {"ioport", "BASE", "a real printer port read with inb, such as 0x378 (needs root)", Ioport,
     true},
    {"timed", "SOURCE",
     "the simulated digitiser fed by SOURCE on the host's clock, each read --port-read-time", Timed,
     true},
};

// What an empty argument of the kind names no: "file", "device", "base" or "source".
std::string ArgumentWord(std::string_view argument) {
  if (argument == "PATH") return "file";
  std::string word(argument);
  for (char& c : word) c = static_cast<char>(c - 'A' + 'a');
  return word;
}

// "absent, none, ... or parport:DEVICE"
std::string EveryUsage() {
  std::string usages;
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (i > 0) usages += i + 1 == std::size(kKinds) ? " or " : ", ";
    usages += DeviceUsage(kKinds[i]);
  }
  return usages;
}

}  // namespace

std::span<const DeviceKind> DeviceKinds() {
  return kKinds;
}

bool OnRealTime(std::string_view device) {
  const std::string_view name = device.substr(0, device.find(':'));
  return std::any_of(std::begin(kKinds), std::end(kKinds), [&](const DeviceKind& kind) {
    return kind.real_time && kind.name == name && device.size() > name.size() + 1;
  });
}

std::string DeviceUsage(const DeviceKind& kind) {
  std::string usage(kind.name);
  if (!kind.argument.empty()) usage += ":" + std::string(kind.argument);
  return usage;
}

OpenedDevice OpenDevice(std::string_view device, const DeviceOptions& options) {
  const std::size_t colon = device.find(':');
  const std::string_view name = device.substr(0, colon);
  const bool has_argument = colon != std::string_view::npos;
  for (const DeviceKind& kind : kKinds) {
    if (kind.name != name || kind.argument.empty() == has_argument) continue;
    const std::string argument(has_argument ? device.substr(colon + 1) : "");
    if (has_argument && argument.empty()) {
      return {nullptr, "device '" + std::string(device) + "' names no " +
                           ArgumentWord(kind.argument) + " (use " + DeviceUsage(kind) + ")"};
    }
    return kind.open(std::string(device), argument, options);
  }
  return {nullptr, "unknown device '" + std::string(device) + "' (use " + EveryUsage() + ")"};
}

}  // namespace devices
