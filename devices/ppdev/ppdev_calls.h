// The Linux ppdev calls a real printer port needs, behind one small interface
// so that tests can check the register traffic without a port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace devices {

class PpdevCalls {
 public:
  virtual ~PpdevCalls() = default;
  // Opens the device node read-write: a descriptor >= 0, or -errno.
  virtual int Open(const std::string& path) = 0;
  // Takes the port for `fd` alone (PPEXCL, then PPCLAIM), without waiting: 0, or -errno
  // (-ENXIO when another driver or program is on the port or no port is behind the node).
  virtual int Claim(int fd) = 0;
  // Gives back a port that Claim took (PPRELEASE).
  virtual void Release(int fd) = 0;
  virtual void Close(int fd) = 0;
  virtual void WriteData(int fd, std::uint8_t value) = 0;     // PPWDATA
  virtual void WriteControl(int fd, std::uint8_t value) = 0;  // PPWCONTROL
  virtual std::uint8_t ReadData(int fd) = 0;                  // PPRDATA
  virtual std::uint8_t ReadControl(int fd) = 0;               // PPRCONTROL
  virtual std::uint8_t ReadStatus(int fd) = 0;                // PPRSTATUS
  // `count` status reads back to back into `dest`, as fast as the calls go.
  virtual void ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) = 0;
};

// The calls on the system's ppdev driver. A register read that fails gives what a port
// with nothing plugged in reads, so a lost port looks like a missing digitiser.
std::unique_ptr<PpdevCalls> MakeSystemPpdevCalls();

}  // namespace devices
