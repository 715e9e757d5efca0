// The window front end is built as a module too, loaded only when a window is asked for
// or may open, so that the programs start without SDL and the fifty libraries it pulls
// in. This is what the module hands out.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "frontends/window/window_front_end.h"

namespace frontends {

struct WindowModuleTable {
  static constexpr std::uint32_t kVersion = 2;  // devices/module_loader.h: bump on any change
  std::uint32_t version;                        // first, in every version
  bool (*display_available)();
  std::unique_ptr<FrontEndScreen> (*open)(const WindowOptions& options, std::string& error);
};

// The module's one exported symbol: extern "C" const WindowModuleTable* GrabWindowModule().
inline constexpr const char* kWindowModuleEntry = "GrabWindowModule";
inline constexpr const char* kWindowModuleFile = "libgrab_window.so";

// Whether the environment names a display SDL may reach; without one no window can open,
// and the module need not be loaded to say so.
inline bool WindowEnvironmentPresent() {
  return std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

}  // namespace frontends
