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

// Largest stream file accepted.
inline constexpr std::size_t kMaxStreamBytes = std::size_t{64} << 20;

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
// when it cannot be read, is empty or is larger than kMaxStreamBytes.
std::unique_ptr<PortDevice> OpenStatusStream(const std::string& path, std::string& error);

}  // namespace devices
