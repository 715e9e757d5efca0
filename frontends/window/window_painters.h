// How the picture reaches the window: scaled on the CPU into the window's surface, or by
// a renderer from a texture; only the parts of it that changed, when it can.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <vector>

#include "frontends/window/window_layout.h"
#include "pc/screen_snapshot.h"

namespace frontends {

// Where the picture goes in a window of `width` x `height`, as the options ask.
struct Placement {
  Scaling scaling = Scaling::kFit;
  Aspect aspect = Aspect::kFourByThree;
  Filter filter = Filter::kSharp;
  PixelRect In(int width, int height, const pc::RgbImage& picture) const {
    return PlacePicture({width, height}, {picture.width, picture.height}, scaling, aspect);
  }
};

// How the picture reaches the window: all of it, or only the parts of it that changed.
class Painter {
 public:
  virtual ~Painter() = default;
  // Shows `picture` (black while it is empty). `changed`: the rectangles of it that differ
  // from the picture painted last; nullptr to paint everything (a new size, an expose).
  // False when SDL cannot.
  virtual bool Paint(const pc::RgbImage& picture, const std::vector<PixelRect>* changed) = 0;
  // What the window shows of `picture`, the picture painted last.
  virtual std::optional<pc::RgbImage> Capture(const pc::RgbImage& picture) = 0;
  // The renderer lost its textures (SDL_RENDER_TARGETS_RESET, SDL_RENDER_DEVICE_RESET).
  virtual void Lost() {}
};

// Without a GPU (Xvfb, virtual machines): the picture scaled on the CPU straight into
// `window`'s surface.
std::unique_ptr<Painter> MakeSurfacePainter(SDL_Window* window, Placement placement);

// With a renderer: the picture in a texture of its own size, scaled by `renderer`.
std::unique_ptr<Painter> MakeTexturePainter(SDL_Renderer* renderer, Placement placement);

}  // namespace frontends
