// The window front end: an SDL2 window showing the emulated PC's screen.
#pragma once

#include <memory>
#include <string>

#include "pc/front_end.h"

namespace pc {

// Whether SDL can open a graphical display here (for the --display default).
bool WindowDisplayAvailable();

// nullptr and a one-line `error` when no window can be opened.
std::unique_ptr<FrontEnd> OpenWindowFrontEnd(const std::string& title, std::string& error);

}  // namespace pc
