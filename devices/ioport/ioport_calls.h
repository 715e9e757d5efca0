// The x86 port instructions a printer port's registers need when read without ppdev,
// behind one small interface so that tests can check the register traffic without a
// port or the right to one.
#pragma once

#include <cstdint>
#include <memory>

namespace devices {

class IoportCalls {
 public:
  virtual ~IoportCalls() = default;
  // Asks the kernel for `count` port addresses from `base` (ioperm): 0, or -errno (-EPERM
  // without root or CAP_SYS_RAWIO, -ENOSYS where the kernel gives no port access).
  virtual int Permit(std::uint16_t base, int count) = 0;
  // Gives back what Permit took.
  virtual void Forbid(std::uint16_t base, int count) = 0;
  virtual std::uint8_t In(std::uint16_t address) = 0;               // inb
  virtual void Out(std::uint16_t address, std::uint8_t value) = 0;  // outb
};

// The processor's own port instructions; on a processor without them every Permit gives
// -ENOSYS.
std::unique_ptr<IoportCalls> MakeSystemIoportCalls();

}  // namespace devices
