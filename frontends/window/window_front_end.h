// The window front end: an SDL2 window showing the emulated PC's screen.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontends/front_end_screen.h"
#include "frontends/window/window_layout.h"

namespace frontends {

// Whether SDL can open a graphical display here (for the --display default).
bool WindowDisplayAvailable();

// How the window opens and shows the screen.
struct WindowOptions {
  std::string title;
  std::string program{};  // the program's name, for the pictures Ctrl+F5 saves
  std::optional<PixelSize> size{};  // the first size; none: OpeningWindowSize of the desktop
  bool fullscreen = false;
  Scaling scaling = Scaling::kFit;
  Aspect aspect = Aspect::kFourByThree;
  Filter filter = Filter::kSharp;
};

// The window, for StartFrontEnd (on the thread that runs it); nullptr and a one-line
// `error` when no window can be opened.
std::unique_ptr<FrontEndScreen> OpenWindowScreen(const WindowOptions& options, std::string& error);

}  // namespace frontends
