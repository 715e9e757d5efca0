// `stream:PATH`: a recorded stream of status bytes played back on a port.
// Each status read takes the next byte, whatever the time; at the end the
// stream starts again. Data and control writes do not steer it; they only
// read back, as a port's latches do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/port_device.h"
#include "devices/port_latches.h"

namespace devices {

// Largest stream accepted: the recording's own default limit, so that what a run records
// with the default --record-stream-limit plays back.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

class StatusStream final : public PortDevice {
 public:
  // `bytes` must not be empty.
  StatusStream(std::string name, std::vector<std::uint8_t> bytes);

  std::string Name() const override { return name_; }
  std::uint8_t Read(PortRegister reg, Ticks now) override;
  void Write(PortRegister reg, std::uint8_t value, Ticks now) override;
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override;

 private:
  std::string name_;
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;  // index of the byte the next status read gives
  PortLatches latches_;
};

// Loads the whole file at `path`. nullptr and a one-line `error` ("stream:PATH: reason")
// when it cannot be read, is empty, is larger than `limit` or does not fit in memory.
std::unique_ptr<PortDevice> OpenStatusStream(const std::string& path, std::string& error,
                                             std::size_t limit = kMaxStreamBytes);

}  // namespace devices
