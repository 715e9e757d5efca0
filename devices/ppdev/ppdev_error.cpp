#include "devices/ppdev/ppdev_error.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace devices {
namespace {

std::string Prefix(const std::string& path) {
  return "parport:" + path + ": ";
}

std::string NotAPort(const std::string& path) {
  return Prefix(path) + "not a parallel port device (use a ppdev node such as /dev/parport0)";
}

}  // namespace

std::string ParportOpenError(const std::string& path, int error, const std::string& group) {
  switch (error) {
    case EACCES:
    case EPERM:
      if (group.empty()) {
        return Prefix(path) + "permission denied: join the group that owns it (see ls -l " + path +
               "), then log out and in again";
      }
      return Prefix(path) + "permission denied: join group " + group + " (sudo usermod -aG " +
             group + " $USER), then log out and in again";
    case ENOENT:
      return Prefix(path) +
             "no such device node: load the ppdev module (sudo modprobe ppdev) or check the path "
             "(ls /dev/parport*)";
    case ENXIO:
    case ENODEV:
      return Prefix(path) +
             "no parallel port behind this node: load the ppdev module (sudo modprobe ppdev) "
             "and check the port is enabled";
    case EISDIR:
    case ENOTTY:
      return NotAPort(path);
    case EBUSY:
      return Prefix(path) + "the port is busy: close the program that is using it";
    default:
      return Prefix(path) + std::strerror(error);
  }
}

std::string ParportClaimError(const std::string& path, int error) {
  switch (error) {
    case ENOTTY:
    case EINVAL:
      return NotAPort(path);
    case EBUSY:
      return Prefix(path) +
             "the port is in use by the printer driver `lp`: sudo modprobe -r lp (or close the "
             "program that has the port)";
    case ENXIO:
      return Prefix(path) +
             "the port is busy or missing: another driver or program is using it (close that "
             "program, or unload the printer driver with sudo modprobe -r lp), or no port is "
             "behind this node";
    default:
      return Prefix(path) + "cannot claim the port: " + std::strerror(error);
  }
}

std::string ParportLostError(const std::string& path, int error) {
  switch (error) {
    case ENODEV:
    case ENXIO:
    case EIO:
      return Prefix(path) + "the port went away during the run (" + std::strerror(error) +
             "): was it unplugged or switched off? A USB-to-parallel adapter is not a printer "
             "port and cannot be read this way";
    default:
      return Prefix(path) + "reading the port failed during the run: " + std::strerror(error);
  }
}

std::string OwningGroup(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "";
  const long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  struct group entry {};
  struct group* found = nullptr;
  int result;
  while ((result = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (result == 0 && found != nullptr) return found->gr_name;
  return std::to_string(info.st_gid);
}

}  // namespace devices
