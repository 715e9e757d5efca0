#include "devices/ioport/ioport_calls.h"

#include <cerrno>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace devices {
namespace {

class SystemIoportCalls final : public IoportCalls {
 public:
#if defined(__x86_64__) || defined(__i386__)
  int Permit(std::uint16_t base, int count) override {
    return ::ioperm(base, static_cast<unsigned long>(count), 1) == 0 ? 0 : -errno;
  }
  void Forbid(std::uint16_t base, int count) override {
    ::ioperm(base, static_cast<unsigned long>(count), 0);
  }
  std::uint8_t In(std::uint16_t address) override {
    return ::inb(address);
  }
  void Out(std::uint16_t address, std::uint8_t value) override {
    ::outb(value, address);
  }
#else
  int Permit(std::uint16_t, int) override {
    return -ENOSYS;
  }
  void Forbid(std::uint16_t, int) override {}
  std::uint8_t In(std::uint16_t) override {
    return 0xFF;
  }
  void Out(std::uint16_t, std::uint8_t) override {}
#endif
};

}  // namespace

std::unique_ptr<IoportCalls> MakeSystemIoportCalls() {
  return std::make_unique<SystemIoportCalls>();
}

}  // namespace devices
