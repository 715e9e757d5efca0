// The native build's front ends: the window, loaded as a module when it may open, and the
// terminal, linked in.
#include "app/front_end_kinds.h"

#include <array>

#include "app/window_loader.h"
#include "frontends/terminal/terminal_front_end.h"

namespace app {

std::span<const FrontEndKind> FrontEndKinds() {
  static constexpr std::array kKinds = {
      FrontEndKind{Display::kWindow, WindowCanOpen,
                   [](const FrontEndOptions& options, std::string& error) {
                     return OpenWindow(options.window, error);
                   }},
      FrontEndKind{Display::kTerminal, frontends::TerminalAvailable,
                   [](const FrontEndOptions& options, std::string& error) {
                     return frontends::OpenTerminalScreen(options.terminal_graphics, error);
                   }},
  };
  return kKinds;
}

void RestoreFrontEndsBeforeExit() {
  frontends::RestoreTerminalBeforeExit();
}

}  // namespace app
