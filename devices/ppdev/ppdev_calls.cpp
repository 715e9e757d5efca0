#include "devices/ppdev/ppdev_calls.h"

#include <fcntl.h>
#include <linux/major.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace devices {
namespace {

int Result(int returned) {
  return returned == 0 ? 0 : -errno;
}

bool IsPpdevNode(const struct stat& status) {
  return S_ISCHR(status.st_mode) && major(status.st_rdev) == PP_MAJOR;
}

class SystemPpdevCalls final : public PpdevCalls {
 public:
  // Only a ppdev node is opened: opening anything else read-write may act on it (a
  // watchdog starts its timer, a serial line raises DTR, a terminal becomes ours).
  int Open(const std::string& path) override {
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return -errno;
    if (!IsPpdevNode(named)) return -ENOTTY;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -errno;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !IsPpdevNode(opened) || opened.st_rdev != named.st_rdev) {
      ::close(fd);  // another node put there meanwhile
      return -ENOTTY;
    }
    return fd;
  }

  // PPCLAIM sleeps while another device on the port holds it, whatever O_NONBLOCK says.
  // Registering exclusively first fails at once if any other device is on the port, and
  // with none there is nobody to wait for.
  int Claim(int fd) override {
    if (::ioctl(fd, PPEXCL) != 0) return -errno;
    return Result(::ioctl(fd, PPCLAIM));
  }

  void Release(int fd) override { ::ioctl(fd, PPRELEASE); }
  void Close(int fd) override { ::close(fd); }

  int WriteData(int fd, std::uint8_t value) override { return Write(fd, PPWDATA, value); }
  int WriteControl(int fd, std::uint8_t value) override { return Write(fd, PPWCONTROL, value); }
  int ReadData(int fd, std::uint8_t& value) override { return Read(fd, PPRDATA, value); }
  int ReadControl(int fd, std::uint8_t& value) override { return Read(fd, PPRCONTROL, value); }
  int ReadStatus(int fd, std::uint8_t& value) override { return Read(fd, PPRSTATUS, value); }

  int ReadStatusBlock(int fd, std::uint8_t* dest, std::size_t count) override {
    std::uint8_t* const end = dest + count;
    for (std::uint8_t* sample = dest; sample != end; ++sample) {
      if (::ioctl(fd, PPRSTATUS, sample) != 0) return -errno;
    }
    return 0;
  }

 private:
  static int Write(int fd, unsigned long request, std::uint8_t value) {
    unsigned char byte = value;
    return Result(::ioctl(fd, request, &byte));
  }
  static int Read(int fd, unsigned long request, std::uint8_t& value) {
    unsigned char byte = 0;
    const int result = Result(::ioctl(fd, request, &byte));
    value = byte;
    return result;
  }
};

}  // namespace

std::unique_ptr<PpdevCalls> MakeSystemPpdevCalls() {
  return std::make_unique<SystemPpdevCalls>();
}

}  // namespace devices
