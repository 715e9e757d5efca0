// In the web build the window is the page's canvas, linked in (frontends/web).
#include "app/window_loader.h"

namespace pc {

bool WindowCanOpen() {
  return WindowDisplayAvailable();
}

std::unique_ptr<FrontEnd> OpenWindow(const WindowOptions& options, std::string& error) {
  return OpenWindowFrontEnd(options, error);
}

}  // namespace pc
