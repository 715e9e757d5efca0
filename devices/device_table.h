// The devices a printer port can have, in one table: what --lptN=DEVICE accepts, its
// --help lines, the error for a device it does not know, and how each is opened.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "devices/port_device.h"
#include "devices/sampled_port.h"
#include "devices/timed_port.h"

namespace devices {

struct DeviceOptions {
  bool paced = true;  // the machine clock keeps to the wall clock
  // Hears, once, one line from a device that fails after it was opened (a real port that
  // goes away); unset: nobody is told.
  std::function<void(const std::string& line)> fault = nullptr;
  std::int64_t port_read_ns = kDefaultPortReadNs;  // a timed: port's bus time for each read
  // Ports on real time (parport:, ioport:, timed:) are read by a sampler thread of their
  // own (sampled_port.h); false: each machine read is one port read.
  bool sampled = false;
  bool realtime = false;  // the sampler at a real-time priority (realtime.h)
  // Hears what a sampled port measured; may be null.
  std::shared_ptr<PortTiming> timing = nullptr;
};

struct OpenedDevice {
  std::unique_ptr<PortDevice> device;  // nullptr for "absent" (no port) or on error
  std::string error;                   // one line saying what was wrong; empty on success
  std::int64_t length_us = 0;          // a video's length, which it loops over; 0: none known
};

// One kind of device: `name` alone, or `name:ARGUMENT` when it takes an argument.
struct DeviceKind {
  std::string_view name;      // such as "pattern" or "image"
  std::string_view argument;  // "PATH", "DEVICE", "BASE" or "SOURCE"; empty when it takes none
  std::string_view help;      // what is on the port, one line (the README's device table)
  // Opens `device` (the whole --lptN= value, which names the device) on `argument`, which
  // is not empty when the kind takes one.
  OpenedDevice (*open)(const std::string& device, const std::string& argument,
                       const DeviceOptions& options);
  // A port on real time, which DeviceOptions::sampled and realtime are for.
  bool real_time = false;
};

// Every kind, in the order --help and the README list them.
std::span<const DeviceKind> DeviceKinds();

// Whether `device` (a --lptN= value) is of a kind on real time: parport:, ioport:, timed:.
bool OnRealTime(std::string_view device);

// How the kind is written: "pattern", "image:PATH".
std::string DeviceUsage(const DeviceKind& kind);

// Opens `device`, one of DeviceKinds(), such as "pattern" or "image:photo.png".
OpenedDevice OpenDevice(std::string_view device, const DeviceOptions& options);

}  // namespace devices
