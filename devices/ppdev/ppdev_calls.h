// The Linux ppdev calls a real printer port needs, behind one small interface
// so that tests can check the register traffic without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace devices {

// Each call gives 0 or -errno, as the system's do. Once the port has gone away (a USB
// adapter unplugged, the driver unloaded) the register calls fail with -ENODEV, -ENXIO or
// -EIO.
class PpdevCalls {
 public:
  virtual ~PpdevCalls() = default;
  // Opens the device node read-write: a descriptor >= 0, or -errno (-EACCES without
  // permission, -ENOTTY for anything that is not a ppdev node, which is never opened).
  virtual int Open(const std::string& path) = 0;
  // Takes the port for `fd` alone (PPEXCL, then PPCLAIM), without waiting: 0, or -errno
  // (-EBUSY or -ENXIO when another driver or program is on the port, -ENXIO too when no
  // port is behind the node).
  virtual int Claim(int fd) = 0;
  // Gives back a port that Claim took (PPRELEASE).
  virtual void Release(int fd) = 0;
  virtual void Close(int fd) = 0;
  virtual int WriteData(int fd, std::uint8_t value) = 0;     // PPWDATA
  virtual int WriteControl(int fd, std::uint8_t value) = 0;  // PPWCONTROL
  virtual int ReadData(int fd, std::uint8_t& value) = 0;     // PPRDATA
  virtual int ReadControl(int fd, std::uint8_t& value) = 0;  // PPRCONTROL
  virtual int ReadStatus(int fd, std::uint8_t& value) = 0;   // PPRSTATUS
  // `count` status reads back to back into `dest`, as fast as the calls go; stops at the
  // first that fails and gives its -errno (what it leaves in `dest` is then undefined).
  virtual int ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) = 0;
};

// The calls on the system's ppdev driver.
std::unique_ptr<PpdevCalls> MakeSystemPpdevCalls();

}  // namespace devices
