// The terminal front end: the emulated PC's screen drawn on standard output
// in raw mode, keys from standard input.
#pragma once

#include <memory>
#include <string>

#include "frontends/front_end_screen.h"

namespace frontends {

// How mode 13h is drawn: as images (sixel, the kitty graphics protocol) or as half blocks
// in 24-bit, 256 or 16 colours; kAuto asks the terminal and looks at its environment.
enum class TerminalGraphics { kAuto, kSixel, kKitty, kTrueColour, k256, kSixteen };

// Whether standard input and output are a terminal (for the --display default).
bool TerminalAvailable();

// The terminal, for StartFrontEnd (on the thread that runs it); nullptr and a one-line
// `error` when standard input and output are not a terminal. The terminal is restored when
// the screen is destroyed, and on a crash signal.
std::unique_ptr<FrontEndScreen> OpenTerminalScreen(TerminalGraphics graphics, std::string& error);

// That screen on its own thread, opened before this returns.
std::unique_ptr<pc::FrontEnd> OpenTerminalFrontEnd(TerminalGraphics graphics, std::string& error);

// Puts the terminal back, if the front end holds it, for a process about to end on a
// signal (a break signal that nothing took). Async-signal-safe.
void RestoreTerminalBeforeExit();

}  // namespace frontends
