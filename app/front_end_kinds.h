// The front ends this build has, each reached the same way: whether it can open here, and
// the screen it opens for StartFrontEnd. Natively the window (through its module) and the
// terminal; in the web build the page's canvas, as the window.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "app/machine_options.h"
#include "frontends/front_end_screen.h"

namespace app {

// What the front ends open with.
struct FrontEndOptions {
  frontends::WindowOptions window;
  frontends::TerminalGraphics terminal_graphics = frontends::TerminalGraphics::kAuto;
};

struct FrontEndKind {
  Display display;  // the --display that asks for it
  // Whether it can open here, for --display's default; opens nothing.
  bool (*can_open)();
  // Its screen, on the thread that will run it; nullptr and a one-line `error` when not.
  std::unique_ptr<frontends::FrontEndScreen> (*open)(const FrontEndOptions& options,
                                                     std::string& error);
};

// This build's, in the order that --display's default tries them.
std::span<const FrontEndKind> FrontEndKinds();

// Puts back what a front end changed outside the process (the terminal's modes), for a
// process about to end on a signal. Async-signal-safe.
void RestoreFrontEndsBeforeExit();

}  // namespace app
