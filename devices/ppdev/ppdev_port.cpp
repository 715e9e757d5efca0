#include "devices/ppdev/ppdev_port.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "devices/ppdev/ppdev_error.h"
#include "devices/unplugged_port.h"

namespace devices {
namespace {

// Owns the open node and, once Claim succeeds, the claim on the port.
class PpdevPort final : public PortDevice {
 public:
  PpdevPort(std::string path, std::unique_ptr<PpdevCalls> calls, int fd, FaultReport fault)
      : path_(std::move(path)), calls_(std::move(calls)), fd_(fd), fault_(std::move(fault)) {}
  PpdevPort(const PpdevPort&) = delete;
  PpdevPort& operator=(const PpdevPort&) = delete;
  ~PpdevPort() override {
    if (claimed_) calls_->Release(fd_);
    calls_->Close(fd_);
  }

  // 0, or the claim's errno.
  int Claim() {
    const int result = calls_->Claim(fd_);
    claimed_ = result == 0;
    return -result;
  }

  std::string Name() const override { return "parport:" + path_; }

  std::uint8_t Read(PortRegister reg, Ticks) override {
    std::uint8_t value = 0;
    if (!lost_) {
      switch (reg) {
        case PortRegister::kData:
          Check(calls_->ReadData(fd_, value));
          break;
        case PortRegister::kControl:
          Check(calls_->ReadControl(fd_, value));
          break;
        case PortRegister::kStatus:
          Check(calls_->ReadStatus(fd_, value));
          break;
      }
    }
    return lost_ ? LostValue(reg) : value;
  }

  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    if (lost_) return;
    if (reg == PortRegister::kData) Check(calls_->WriteData(fd_, value));
    if (reg == PortRegister::kControl) Check(calls_->WriteControl(fd_, value));
  }

  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override {
    if (reg != PortRegister::kStatus) return PortDevice::ReadBlock(reg, dest, count, start);
    if (!lost_) Check(calls_->ReadStatusBlock(fd_, dest, count));
    if (lost_) std::memset(dest, LostValue(reg), count);
  }

 private:
  // A lost port reads as one with nothing plugged in, so it looks like a missing digitiser.
  static std::uint8_t LostValue(PortRegister reg) {
    return reg == PortRegister::kStatus ? kFloatingStatus : 0;
  }

  // Notes a call that failed: from then on the port is not touched again.
  void Check(int result) {
    if (result == 0 || lost_) return;
    lost_ = true;
    if (fault_) fault_(ParportLostError(path_, -result));
  }

  std::string path_;
  std::unique_ptr<PpdevCalls> calls_;
  int fd_;
  FaultReport fault_;
  bool claimed_ = false;
  bool lost_ = false;
};

}  // namespace

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error,
                                        FaultReport fault) {
  return OpenParport(path, error, MakeSystemPpdevCalls(), std::move(fault));
}

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error,
                                        std::unique_ptr<PpdevCalls> calls, FaultReport fault) {
  const int fd = calls->Open(path);
  if (fd < 0) {
    const int open_error = -fd;
    const bool denied = open_error == EACCES || open_error == EPERM;
    error = ParportOpenError(path, open_error, denied ? OwningGroup(path) : "");
    return nullptr;
  }
  auto port = std::make_unique<PpdevPort>(path, std::move(calls), fd, std::move(fault));
  if (const int claim_error = port->Claim(); claim_error != 0) {
    error = ParportClaimError(path, claim_error);
    return nullptr;  // closes the node; nothing to release
  }
  error.clear();
  return port;
}

}  // namespace devices
