// The window front end as the native programs reach it: through its module, loaded the
// first time a window is asked for or may open (see frontends/window/window_module.h).
#pragma once

#include <memory>
#include <string>

#include "frontends/window/window_front_end.h"

namespace app {

// Whether a window can be opened here (for --display's default). Loads the module only when
// the environment names a display.
bool WindowCanOpen();

// As the module's OpenWindowScreen; also nullptr and `error` when the module cannot be
// loaded.
std::unique_ptr<frontends::FrontEndScreen> OpenWindow(const frontends::WindowOptions& options,
                                                      std::string& error);

}  // namespace app
