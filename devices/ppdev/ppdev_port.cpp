#include "devices/ppdev/ppdev_port.h"

#include <cerrno>
#include <utility>

#include "devices/ppdev/ppdev_error.h"

namespace devices {
namespace {

// Owns the open node and, once Claim succeeds, the claim on the port.
class PpdevPort final : public PortDevice {
 public:
  PpdevPort(std::string path, std::unique_ptr<PpdevCalls> calls, int fd)
      : path_(std::move(path)), calls_(std::move(calls)), fd_(fd) {}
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
    switch (reg) {
      case PortRegister::kData:
        return calls_->ReadData(fd_);
      case PortRegister::kControl:
        return calls_->ReadControl(fd_);
      case PortRegister::kStatus:
        break;
    }
    return calls_->ReadStatus(fd_);
  }

  void Write(PortRegister reg, std::uint8_t value, Ticks) override {
    if (reg == PortRegister::kData) calls_->WriteData(fd_, value);
    if (reg == PortRegister::kControl) calls_->WriteControl(fd_, value);
  }

  void ReadBlock(PortRegister reg, std::uint8_t* dest, std::size_t count, Ticks start) override {
    if (reg == PortRegister::kStatus) {
      calls_->ReadStatusBlock(fd_, dest, count);
    } else {
      PortDevice::ReadBlock(reg, dest, count, start);
    }
  }

 private:
  std::string path_;
  std::unique_ptr<PpdevCalls> calls_;
  int fd_;
  bool claimed_ = false;
};

}  // namespace

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error) {
  return OpenParport(path, error, MakeSystemPpdevCalls());
}

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error,
                                        std::unique_ptr<PpdevCalls> calls) {
  const int fd = calls->Open(path);
  if (fd < 0) {
    const int open_error = -fd;
    const bool denied = open_error == EACCES || open_error == EPERM;
    error = ParportOpenError(path, open_error, denied ? OwningGroup(path) : "");
    return nullptr;
  }
  auto port = std::make_unique<PpdevPort>(path, std::move(calls), fd);
  if (const int claim_error = port->Claim(); claim_error != 0) {
    error = ParportClaimError(path, claim_error);
    return nullptr;  // closes the node; nothing to release
  }
  error.clear();
  return port;
}

}  // namespace devices
