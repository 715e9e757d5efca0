#include "frontends/window/window_sdl.h"

#include <cstdlib>

namespace frontends {

SdlVideo::SdlVideo() {
  // The machine handles SIGINT and SIGTERM itself, and a window close is a key for the
  // program, not the end of the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Without WAYLAND_DISPLAY there is no Wayland desktop to find: when X11 fails (DISPLAY
  // names no server), SDL's Wayland probe would only print libwayland's complaint about
  // XDG_RUNTIME_DIR beside the run's own line. SDL_VIDEODRIVER, when set, still decides.
#if defined(SDL_VIDEO_DRIVER_X11)
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((wayland == nullptr || *wayland == '\0') && std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
#endif
  ok_ = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

SdlVideo::~SdlVideo() {
  if (ok_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Also when the video failed to start: SDL_Quit frees the hints set above.
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace frontends
