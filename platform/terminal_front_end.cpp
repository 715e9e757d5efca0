#include "platform/terminal_front_end.h"

namespace pc {

bool TerminalAvailable() { return false; }

std::unique_ptr<FrontEnd> OpenTerminalFrontEnd(std::string& error) {
  error = "the terminal front end is not built yet";
  return nullptr;
}

}  // namespace pc
