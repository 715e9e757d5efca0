#include "devices/ppdev/ppdev_calls.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devices/unplugged_port.h"

namespace devices {
namespace {

class SystemPpdevCalls final : public PpdevCalls {
 public:
  int Open(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : -errno;
  }

  // PPCLAIM sleeps while another device on the port holds it, whatever O_NONBLOCK says.
  // Registering exclusively first fails at once (ENXIO) if any other device is on the
  // port, and with none there is nobody to wait for.
  int Claim(int fd) override {
    if (::ioctl(fd, PPEXCL) != 0) return -errno;
    if (::ioctl(fd, PPCLAIM) != 0) return -errno;
    return 0;
  }

  void Release(int fd) override { ::ioctl(fd, PPRELEASE); }
  void Close(int fd) override { ::close(fd); }

  void WriteData(int fd, std::uint8_t value) override {
    unsigned char byte = value;
    ::ioctl(fd, PPWDATA, &byte);
  }
  void WriteControl(int fd, std::uint8_t value) override {
    unsigned char byte = value;
    ::ioctl(fd, PPWCONTROL, &byte);
  }

  std::uint8_t ReadData(int fd) override { return ReadRegister(fd, PPRDATA, 0); }
  std::uint8_t ReadControl(int fd) override { return ReadRegister(fd, PPRCONTROL, 0); }
  std::uint8_t ReadStatus(int fd) override { return ReadRegister(fd, PPRSTATUS, kFloatingStatus); }

  void ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) override {
    if (count == 0) return;
    std::memset(dest, kFloatingStatus, count);  // what a failed read leaves
    std::uint8_t* const end = dest + count;
    for (std::uint8_t* sample = dest; sample != end; ++sample) ::ioctl(fd, PPRSTATUS, sample);
  }

 private:
  static std::uint8_t ReadRegister(int fd, unsigned long request, std::uint8_t if_failed) {
    unsigned char byte = if_failed;
    ::ioctl(fd, request, &byte);
    return byte;
  }
};

}  // namespace

std::unique_ptr<PpdevCalls> MakeSystemPpdevCalls() {
  return std::make_unique<SystemPpdevCalls>();
}

}  // namespace devices
