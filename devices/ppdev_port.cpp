#include "devices/ppdev_port.h"

namespace devices {

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error) {
  error = "parport:" + path + ": real printer ports are not supported yet";
  return nullptr;
}

}  // namespace devices
