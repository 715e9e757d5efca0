// parport: in the web build: a page cannot reach a printer port.
#include "devices/ppdev/ppdev_port.h"

namespace devices {

std::unique_ptr<PortDevice> OpenParport(const std::string& path, std::string& error, FaultReport) {
  error = "cannot open " + path + ": no printer port in the web build";
  return nullptr;
}

}  // namespace devices
