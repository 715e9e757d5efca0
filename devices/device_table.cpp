#include "devices/device_table.h"

#include <utility>

#include "devices/pattern_source.h"
#include "devices/ppdev/ppdev_port.h"
#include "devices/simulated_digitiser.h"
#include "devices/source_module.h"
#include "devices/status_stream.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

constexpr std::string_view kChoices =
    "absent, none, pattern, image:PATH, video:PATH, camera:DEVICE, stream:PATH or parport:DEVICE";

// The simulated digitiser over `source`, or the source's own error.
OpenedDevice Digitiser(std::string_view spec, std::unique_ptr<PictureSource> source,
                       std::string error) {
  if (!source) return {nullptr, std::move(error)};
  return {std::make_unique<SimulatedDigitiser>(std::string(spec), std::move(source)), ""};
}

OpenedDevice FromPort(std::unique_ptr<PortDevice> port, std::string error) {
  if (!port) return {nullptr, std::move(error)};
  return {std::move(port), ""};
}

}  // namespace

OpenedDevice OpenDevice(std::string_view spec, const DeviceOptions& options) {
  if (spec == "absent") return {nullptr, ""};
  if (spec == "none") return {std::make_unique<UnpluggedPort>(), ""};
  if (spec == "pattern") {
    return {std::make_unique<SimulatedDigitiser>("pattern", std::make_unique<PatternSource>()), ""};
  }

  const std::size_t colon = spec.find(':');
  const std::string_view kind = spec.substr(0, colon);
  const std::string arg(colon == std::string_view::npos ? "" : spec.substr(colon + 1));
  const std::string_view argument_name = kind == "camera" || kind == "parport" ? "DEVICE" : "PATH";
  const bool known =
      colon != std::string_view::npos && (kind == "image" || kind == "video" || kind == "camera" ||
                                          kind == "stream" || kind == "parport");
  if (!known)
    return {nullptr,
            "unknown device '" + std::string(spec) + "' (use " + std::string(kChoices) + ")"};
  if (arg.empty()) {
    return {nullptr, "device '" + std::string(spec) + "' names no " +
                         (argument_name == "PATH" ? "file" : "device") + " (use " +
                         std::string(kind) + ":" + std::string(argument_name) + ")"};
  }

  // Each opener sets `error` before it is handed on.
  std::string error;
  if (kind == "image" || kind == "video" || kind == "camera") {
    auto source = OpenModuleSource(kind, arg, options.paced, error);
    return Digitiser(spec, std::move(source), std::move(error));
  }
  auto port = kind == "stream" ? OpenStatusStream(arg, error) : OpenParport(arg, error);
  return FromPort(std::move(port), std::move(error));
}

}  // namespace devices
