#include "frontends/window/window_painters.h"

#include <cstdint>

#include "frontends/window/window_changes.h"
#include "frontends/window/window_sdl.h"
#include "frontends/window/window_sharp_scale.h"

namespace frontends {

using pc::RgbImage;

namespace {

// Without a GPU (Xvfb, virtual machines): the picture is scaled on the CPU straight into
// the window's surface, only where it changed, and only those rectangles are sent on.
class SurfacePainter final : public Painter {
 public:
  SurfacePainter(SDL_Window* window, Placement placement)
      : window_(window), placement_(placement) {}

  bool Paint(const RgbImage& picture, const std::vector<PixelRect>* changed) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    const PixelRect place = placement_.In(surface->w, surface->h, picture);
    const bool whole = changed == nullptr || picture.width == 0 || !(place == place_);
    place_ = place;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    std::vector<SDL_Rect> updated;
    auto paint = [&](const PixelRect& part) {
      if (part.width <= 0 || part.height <= 0) return;
      ScaleInto(*surface, picture, place, part);
      updated.push_back({place.x + part.x, place.y + part.y, part.width, part.height});
    };
    if (whole) {
      paint({0, 0, place.width, place.height});
    } else {
      for (const PixelRect& rect : *changed) {
        paint(ScaledRect(SourceReach(placement_.filter, rect, picture.width, picture.height),
                         picture.width, picture.height, place.width, place.height));
      }
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    return updated.empty() || SDL_UpdateWindowSurfaceRects(window_, updated.data(),
                                                           static_cast<int>(updated.size())) == 0;
  }

  std::optional<RgbImage> Capture(const RgbImage&) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return std::nullopt;
    RgbImage shown{surface->w, surface->h,
                   std::vector<std::uint8_t>(std::size_t{3} * surface->w * surface->h)};
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return std::nullopt;
    const int converted =
        SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                          surface->pitch, SDL_PIXELFORMAT_RGB24, shown.rgb.data(), 3 * surface->w);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (converted != 0) return std::nullopt;
    return shown;
  }

 private:
  // Scales `part` of the picture's `place` into the surface: straight into its pixels when
  // they are 0x00RRGGBB (as on X11), else through a buffer that SDL converts.
  void ScaleInto(SDL_Surface& surface, const RgbImage& picture, const PixelRect& place,
                 const PixelRect& part) {
    auto* const target =
        static_cast<std::uint8_t*>(surface.pixels) +
        static_cast<std::ptrdiff_t>(place.y + part.y) * surface.pitch +
        static_cast<std::ptrdiff_t>(place.x + part.x) * surface.format->BytesPerPixel;
    if (surface.format->format == SDL_PIXELFORMAT_XRGB8888) {
      Scale(picture, place, part, reinterpret_cast<std::uint32_t*>(target),
            surface.pitch / static_cast<int>(sizeof(std::uint32_t)));
      return;
    }
    buffer_.resize(static_cast<std::size_t>(part.width) * part.height);
    Scale(picture, place, part, buffer_.data(), part.width);
    SDL_ConvertPixels(part.width, part.height, SDL_PIXELFORMAT_XRGB8888, buffer_.data(),
                      4 * part.width, surface.format->format, target, surface.pitch);
  }

  // `part` of the picture scaled to `place`, as the filter asks, into rows of `stride`.
  void Scale(const RgbImage& picture, const PixelRect& place, const PixelRect& part,
             std::uint32_t* out, int stride) {
    if (placement_.filter == Filter::kNearest) {
      ScaleNearestPartToXrgb(picture, place.width, place.height, part, out, stride);
      return;
    }
    sharp_.Refresh({picture.width, picture.height}, {place.width, place.height});
    ScaleSharpPartToXrgb(picture, sharp_, part, out, stride);
  }

  SDL_Window* window_;
  Placement placement_;
  PixelRect place_;
  std::vector<std::uint32_t> buffer_;
  SharpAxes sharp_;  // for the sizes painted last
};

// With a renderer (a GPU): the picture at its own size in a streaming texture, updated
// where it changed, and scaled by the renderer.
class TexturePainter final : public Painter {
 public:
  TexturePainter(SDL_Renderer* renderer, Placement placement)
      : renderer_(renderer), placement_(placement) {}

  bool Paint(const RgbImage& picture, const std::vector<PixelRect>* changed) override {
    if (picture.width > 0 && !Upload(picture, changed)) return false;
    if (!Compose(picture)) return false;
    SDL_RenderPresent(renderer_);
    return true;
  }

  std::optional<RgbImage> Capture(const RgbImage& picture) override {
    // A presented frame cannot be read back: compose it again into the back buffer.
    int width = 0, height = 0;
    if (!Compose(picture) || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) {
      return std::nullopt;
    }
    RgbImage shown{width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height)};
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, shown.rgb.data(),
                             3 * width) != 0) {
      return std::nullopt;
    }
    return shown;
  }

  void Lost() override {
    texture_.reset();
    blocks_.reset();
  }

 private:
  bool Upload(const RgbImage& picture, const std::vector<PixelRect>* changed) {
    if (!texture_ || picture.width != texture_width_ || picture.height != texture_height_) {
      texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24,
                                       SDL_TEXTUREACCESS_STREAMING, picture.width, picture.height));
      if (!texture_) return false;
      SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
      texture_width_ = picture.width;
      texture_height_ = picture.height;
      changed = nullptr;
    }
    const std::vector<PixelRect> all = {{0, 0, picture.width, picture.height}};
    for (const PixelRect& rect : changed ? *changed : all) {
      const SDL_Rect area{rect.x, rect.y, rect.width, rect.height};
      const std::uint8_t* pixels =
          picture.rgb.data() + (static_cast<std::size_t>(rect.y) * picture.width + rect.x) * 3;
      if (SDL_UpdateTexture(texture_.get(), &area, pixels, 3 * picture.width) != 0) return false;
    }
    return true;
  }

  // The picture in its place and black bars, into the back buffer.
  bool Compose(const RgbImage& picture) {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    const bool drawn = picture.width > 0 && texture_;
    const PixelRect place = placement_.In(width, height, picture);
    SDL_Texture* const shown = drawn ? Scaled(picture, place) : nullptr;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    if (shown == nullptr) return !drawn;
    const SDL_Rect destination{place.x, place.y, place.width, place.height};
    return SDL_RenderCopy(renderer_, shown, nullptr, &destination) == 0;
  }

  // The texture to stretch to `place`, and how: the picture nearest neighbour; for a sharp
  // scaling that is not a whole multiple, linearly, from the picture's own texture when the
  // multiples are 1, else from the picture drawn first at its whole multiples (nearest)
  // into a texture of that size. Nearest when the renderer cannot draw into a texture.
  SDL_Texture* Scaled(const RgbImage& picture, const PixelRect& place) {
    const int across = SharpMultiple(picture.width, place.width);
    const int down = SharpMultiple(picture.height, place.height);
    const bool sharp =
        placement_.filter == Filter::kSharp &&
        (place.width != across * picture.width || place.height != down * picture.height);
    const bool blocks = sharp && (across > 1 || down > 1);
    if (!sharp || (blocks && !SDL_RenderTargetSupported(renderer_))) {
      SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
      return texture_.get();
    }
    if (!blocks) {
      SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeLinear);
      return texture_.get();
    }
    SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
    const int blocks_width = across * picture.width, blocks_height = down * picture.height;
    if (!blocks_ || blocks_width != blocks_width_ || blocks_height != blocks_height_) {
      blocks_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                      blocks_width, blocks_height));
      if (!blocks_) return nullptr;
      SDL_SetTextureScaleMode(blocks_.get(), SDL_ScaleModeLinear);
      blocks_width_ = blocks_width;
      blocks_height_ = blocks_height;
    }
    const bool drawn = SDL_SetRenderTarget(renderer_, blocks_.get()) == 0 &&
                       SDL_RenderCopy(renderer_, texture_.get(), nullptr, nullptr) == 0;
    SDL_SetRenderTarget(renderer_, nullptr);
    return drawn ? blocks_.get() : nullptr;
  }

  SDL_Renderer* renderer_;
  Placement placement_;
  SdlTexture texture_;
  int texture_width_ = 0, texture_height_ = 0;
  SdlTexture blocks_;  // for a sharp scaling: the picture at its whole multiples
  int blocks_width_ = 0, blocks_height_ = 0;
};

}  // namespace

std::unique_ptr<Painter> MakeSurfacePainter(SDL_Window* window, Placement placement) {
  return std::make_unique<SurfacePainter>(window, placement);
}

std::unique_ptr<Painter> MakeTexturePainter(SDL_Renderer* renderer, Placement placement) {
  return std::make_unique<TexturePainter>(renderer, placement);
}

}  // namespace frontends
