// Owners of the SDL resources behind the window: the video subsystem, the window, its
// renderer and texture. Each releases what it holds when it goes.
#pragma once

#include <SDL.h>

#include <memory>

namespace frontends {

// SDL's video subsystem, initialised for as long as this lives. SDL itself is shut down
// when the last of its subsystems goes.
class SdlVideo {
 public:
  SdlVideo();  // see ok(); SDL_GetError() says why it failed
  ~SdlVideo();
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;

  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

using SdlWindow = std::unique_ptr<SDL_Window, SdlDeleter>;
using SdlRenderer = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using SdlTexture = std::unique_ptr<SDL_Texture, SdlDeleter>;

}  // namespace frontends
