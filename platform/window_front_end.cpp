#include "platform/window_front_end.h"

namespace pc {

bool WindowDisplayAvailable() { return false; }

std::unique_ptr<FrontEnd> OpenWindowFrontEnd(const std::string&, std::string& error) {
  error = "the window front end is not built yet";
  return nullptr;
}

}  // namespace pc
