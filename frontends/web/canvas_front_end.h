// The page's canvas front end: in the web build it is the window (--display=window, the
// default in a page).
#pragma once

#include <memory>
#include <string>

#include "frontends/front_end_screen.h"

namespace frontends {

// Whether this runs in a page with a canvas for the screen (not under Node).
bool CanvasPresentHere();

// The canvas, for StartFrontEnd; nullptr and a one-line `error` when there is no page.
std::unique_ptr<FrontEndScreen> OpenCanvasScreen(std::string& error);

}  // namespace frontends
