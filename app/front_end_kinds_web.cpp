// The web build's one front end: the page's canvas, which --display=window asks for (the
// page's default). A page has no terminal.
#include <array>

#include "app/front_end_kinds.h"
#include "frontends/web/canvas_front_end.h"

namespace app {

std::span<const FrontEndKind> FrontEndKinds() {
  static constexpr std::array kKinds = {
      FrontEndKind{Display::kWindow, frontends::CanvasPresentHere,
                   [](const FrontEndOptions&, std::string& error) {
                     return frontends::OpenCanvasScreen(error);
                   }},
  };
  return kKinds;
}

// Nothing outside the page to put back.
void RestoreFrontEndsBeforeExit() {}

}  // namespace app
