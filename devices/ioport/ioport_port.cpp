#include "devices/ioport/ioport_port.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "pc/printer_port.h"

namespace devices {
namespace {

constexpr int kRegisters = 3;  // data, status, control

class IoportPort final : public PortDevice {
 public:
  IoportPort(std::string name, std::uint16_t base, std::unique_ptr<IoportCalls> calls)
      : name_(std::move(name)), base_(base), calls_(std::move(calls)) {}
  IoportPort(const IoportPort&) = delete;
  IoportPort& operator=(const IoportPort&) = delete;
  ~IoportPort() override { calls_->Forbid(base_, kRegisters); }

  std::string Name() const override { return name_; }
  std::uint8_t Read(PortRegister reg, Ticks) override { return calls_->In(Address(reg)); }
  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    if (reg != PortRegister::kStatus) calls_->Out(Address(reg), value);
  }
  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks) override {
    const std::uint16_t address = Address(reg);
    for (std::size_t i = 0; i < count; ++i) dest[i] = calls_->In(address);
  }

 private:
  std::uint16_t Address(PortRegister reg) const {
    return static_cast<std::uint16_t>(base_ + static_cast<std::uint16_t>(reg));
  }

  std::string name_;
  std::uint16_t base_;
  std::unique_ptr<IoportCalls> calls_;
};

std::string PermitError(const std::string& name, int error) {
  switch (error) {
    case EPERM:
    case EACCES:
      return name +
             ": no right to the port's registers: run as root, or give the program "
             "CAP_SYS_RAWIO (sudo setcap cap_sys_rawio+ep PROGRAM); parport: needs "
             "neither";
    case ENOSYS:
      return name + ": this kernel gives no access to I/O ports (ioperm: " + std::strerror(error) +
             "); use parport: through ppdev instead";
    default:
      return name + ": ioperm: " + std::strerror(error);
  }
}

}  // namespace

std::optional<std::uint16_t> ParseIoportBase(const std::string& text) {
  if (text.size() != 5 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return {};
  std::uint16_t value = 0;
  for (const char c : text.substr(2)) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return {};
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  for (const std::uint16_t base : pc::kPrinterPortBases) {
    if (value == base) return value;
  }
  return {};
}

std::unique_ptr<PortDevice> OpenIoport(const std::string& base_text, std::string& error,
                                       std::unique_ptr<IoportCalls> calls) {
  const std::string name = "ioport:" + base_text;
  const auto base = ParseIoportBase(base_text);
  if (!base) {
    error = name + ": not a printer port's base (use 0x378, 0x278, 0x3BC or 0x2BC)";
    return nullptr;
  }
  if (!calls) calls = MakeSystemIoportCalls();
  if (const int result = calls->Permit(*base, kRegisters); result != 0) {
    error = PermitError(name, -result);
    return nullptr;
  }
  error.clear();
  return std::make_unique<IoportPort>(name, *base, std::move(calls));
}

}  // namespace devices
