#include "frontends/window/window_front_end.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/window/window_keys.h"
#include "frontends/window/window_layout.h"
#include "frontends/window/window_sdl.h"
#include "render/screen_render.h"

namespace pc {
namespace {

// Passes keys on and counts them, so that WaitInput knows when one has arrived.
class CountingSink final : public KeySink {
 public:
  explicit CountingSink(KeySink& keys) : keys_(keys) {}
  void Type(Key key) override {
    ++count_;
    keys_.Type(key);
  }
  int count() const { return count_; }

 private:
  KeySink& keys_;
  int count_ = 0;
};

std::string OneLine(std::string_view what, const char* why) {
  std::string line = std::string(what) + ": " + why;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

class WindowFrontEnd final : public FrontEnd {
 public:
  WindowFrontEnd(std::unique_ptr<SdlVideo> video, SdlWindow window, SdlRenderer renderer,
                 const WindowOptions& options)
      : video_(std::move(video)),
        window_(std::move(window)),
        renderer_(std::move(renderer)),
        window_id_(SDL_GetWindowID(window_.get())),
        scaling_(options.scaling),
        aspect_(options.aspect) {
    Redraw();
  }

  void Present(const ScreenSnapshot& screen) override {
    picture_ = RenderScreen(screen);
    texture_stale_ = true;
    Redraw();
  }

  void PollInput(KeySink& keys) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event, keys);
  }

  void WaitInput(KeySink& keys, std::chrono::milliseconds timeout) override {
    CountingSink counting(keys);
    PollInput(counting);
    const Uint64 deadline =
        SDL_GetTicks64() + static_cast<Uint64>(std::max<std::int64_t>(
                               0, std::min<std::int64_t>(timeout.count(), 1 << 30)));
    while (counting.count() == 0) {
      const Uint64 now = SDL_GetTicks64();
      if (now >= deadline) break;
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>(deadline - now))) {
        Handle(event, counting);
        PollInput(counting);
      }
    }
  }

  std::optional<RgbImage> CaptureShown() override {
    // What the window shows is the texture as the last frame drew it; drawing it again
    // gives a back buffer to read, which a presented frame no longer is.
    int width = 0, height = 0;
    if (!Draw() || SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) {
      return std::nullopt;
    }
    RgbImage shown{width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height)};
    if (SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_RGB24, shown.rgb.data(),
                             3 * width) != 0) {
      return std::nullopt;
    }
    return shown;
  }

 private:
  void Handle(const SDL_Event& event, KeySink& keys) {
    switch (event.type) {
      case SDL_KEYDOWN:
        HandleKey(TranslateKey(event.key.keysym), keys);
        break;
      case SDL_TEXTINPUT:
        // The text of a key already typed from its key event.
        if (drop_text_) {
          drop_text_ = false;
          break;
        }
        TypeTextInput(event.text.text, keys);
        break;
      case SDL_QUIT:
        keys.Type(Key::Char(27));
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id_) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) keys.Type(Key::Char(27));
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Redraw();
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        texture_.reset();
        Redraw();
        break;
      default:
        break;
    }
  }

  void HandleKey(const WindowKey& key, KeySink& keys) {
    drop_text_ = key.kind != WindowKey::Kind::kText;
    switch (key.kind) {
      case WindowKey::Kind::kKey:
        keys.Type(key.key);
        break;
      case WindowKey::Kind::kToggleFullScreen: {
        const bool full = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        break;
      }
      case WindowKey::Kind::kText:
      case WindowKey::Kind::kDropped:
        break;
    }
  }

  // Draws the picture, scaled into its place, into the back buffer. False when SDL cannot.
  bool Draw() {
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(renderer_.get(), &width, &height) != 0) return false;
    const PixelRect place =
        PlacePicture({width, height}, {picture_.width, picture_.height}, scaling_, aspect_);
    if (!texture_ ||
        !(place.width == texture_place_.width && place.height == texture_place_.height)) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, place.width, place.height));
      if (!texture_) return false;
      texture_stale_ = true;
    }
    texture_place_ = place;
    if (texture_stale_) {
      void* pixels = nullptr;
      int pitch = 0;
      if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch) != 0) return false;
      ScaleNearestToXrgbInto(picture_, place.width, place.height,
                             static_cast<std::uint32_t*>(pixels),
                             pitch / static_cast<int>(sizeof(std::uint32_t)));
      SDL_UnlockTexture(texture_.get());
      texture_stale_ = false;
    }
    const SDL_Rect destination{place.x, place.y, place.width, place.height};
    SDL_SetRenderDrawColor(renderer_.get(), 0, 0, 0, SDL_ALPHA_OPAQUE);
    // Only the bars: the picture covers the rest.
    const SDL_Rect bars[] = {{0, 0, place.x, height},
                             {place.x + place.width, 0, width - place.x - place.width, height},
                             {0, 0, width, place.y},
                             {0, place.y + place.height, width, height - place.y - place.height}};
    for (const SDL_Rect& bar : bars) {
      if (bar.w > 0 && bar.h > 0) SDL_RenderFillRect(renderer_.get(), &bar);
    }
    return SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, &destination) == 0;
  }

  void Redraw() {
    if (Draw()) SDL_RenderPresent(renderer_.get());
  }

  std::unique_ptr<SdlVideo> video_;
  SdlWindow window_;
  SdlRenderer renderer_;
  Uint32 window_id_ = 0;
  Scaling scaling_;
  Aspect aspect_;
  SdlTexture texture_;  // picture_ scaled to texture_place_, unless texture_stale_
  PixelRect texture_place_;
  bool texture_stale_ = true;
  RgbImage picture_;        // the last snapshot presented, as RenderScreen draws it
  bool drop_text_ = false;  // the last key down was typed from its key event
};

// Why there is surely no display, before asking SDL (whose Wayland probe complains on
// standard error when there is none): a desktop session sets DISPLAY or WAYLAND_DISPLAY.
std::optional<std::string> NoDisplayReason() {
  if (std::getenv("SDL_VIDEODRIVER") || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
    return std::nullopt;
  }
  return "no graphical display here (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}

bool IsRealDisplayDriver(const char* driver) {
  if (driver == nullptr) return false;
  const std::string_view name = driver;
  return name != "dummy" && name != "offscreen" && name != "evdev";
}

// The first size: as asked, else a whole multiple of the picture that fits the desktop.
PixelSize OpeningSize(const WindowOptions& options) {
  if (options.size) return *options.size;
  SDL_DisplayMode desktop;
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0) {
    desktop.w = 1280;  // a display that does not say: as small as a desktop comes
    desktop.h = 1024;
  }
  return OpeningWindowSize({desktop.w, desktop.h}, options.aspect);
}

}  // namespace

bool WindowDisplayAvailable() {
  if (NoDisplayReason()) return false;
  const SdlVideo video;
  return video.ok() && IsRealDisplayDriver(SDL_GetCurrentVideoDriver()) &&
         SDL_GetNumVideoDisplays() > 0;
}

std::unique_ptr<FrontEnd> OpenWindowFrontEnd(const WindowOptions& options, std::string& error) {
  if (auto reason = NoDisplayReason()) {
    error = "cannot open a window: " + *reason;
    return nullptr;
  }
  auto video = std::make_unique<SdlVideo>();
  if (!video->ok()) {
    error = OneLine("cannot open a window", SDL_GetError());
    return nullptr;
  }
  if (!IsRealDisplayDriver(SDL_GetCurrentVideoDriver())) {
    const char* display = std::getenv("DISPLAY");
    error = std::string("cannot open a window: SDL reaches no display") +
            (display ? std::string(" at DISPLAY=") + display : std::string()) +
            ", only its own \"" + SDL_GetCurrentVideoDriver() + "\" video driver";
    return nullptr;
  }
  const PixelSize size = OpeningSize(options);
  const Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN |
                       (options.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SdlWindow window(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, size.width, size.height, flags));
  if (!window) {
    error = OneLine("cannot open a window", SDL_GetError());
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window.get(), kMinimumWindow.width, kMinimumWindow.height);
  // No SDL_RENDERER_PRESENTVSYNC: the machine paces its frames, and a present must not wait.
  // On X11 the picture is scaled by us anyway: the software renderer puts it straight into
  // shared memory, where OpenGL without a GPU (Xvfb, virtual machines) rasterises it again.
  const bool x11 = std::string_view(SDL_GetCurrentVideoDriver()) == "x11";
  if (x11) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SdlRenderer renderer(x11 ? SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE) : nullptr);
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, 0));
  if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer) {
    error = OneLine("cannot draw in the window", SDL_GetError());
    return nullptr;
  }
  // Shown only now: making the renderer may re-create the window, which would flicker and
  // could lose a close request sent meanwhile.
  SDL_ShowWindow(window.get());
  SDL_StartTextInput();
  return std::make_unique<WindowFrontEnd>(std::move(video), std::move(window), std::move(renderer),
                                          options);
}

}  // namespace pc
