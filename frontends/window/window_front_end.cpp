#include "frontends/window/window_front_end.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/front_end_screen.h"
#include "frontends/window/window_changes.h"
#include "frontends/window/window_keys.h"
#include "frontends/window/window_layout.h"
#include "frontends/window/window_module.h"
#include "frontends/window/window_sdl.h"
#include "frontends/window/window_sharp_scale.h"
#include "frontends/window/window_shot.h"
#include "render/screen_render.h"

namespace pc {
namespace {

// Where the picture goes in a window of `width` x `height`, as the options ask.
struct Placement {
  Scaling scaling = Scaling::kFit;
  Aspect aspect = Aspect::kFourByThree;
  Filter filter = Filter::kSharp;
  PixelRect In(int width, int height, const RgbImage& picture) const {
    return PlacePicture({width, height}, {picture.width, picture.height}, scaling, aspect);
  }
};

std::string OneLine(std::string_view what, const char* why) {
  std::string line = std::string(what) + ": " + why;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// How the picture reaches the window: all of it, or only the parts of it that changed.
class Painter {
 public:
  virtual ~Painter() = default;
  // Shows `picture` (black while it is empty). `changed`: the rectangles of it that differ
  // from the picture painted last; nullptr to paint everything (a new size, an expose).
  // False when SDL cannot.
  virtual bool Paint(const RgbImage& picture, const std::vector<PixelRect>* changed) = 0;
  // What the window shows of `picture`, the picture painted last.
  virtual std::optional<RgbImage> Capture(const RgbImage& picture) = 0;
};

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

  // The renderer lost its textures.
  void Lost() {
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

// The X server connection behind `window`: its descriptor, and how many events Xlib holds
// read already. A descriptor of -1 when it is not on X11.
class X11Connection {
 public:
  explicit X11Connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display != nullptr) {
      display_ = info.info.x11.display;
      fd_ = ConnectionNumber(display_);
    }
#endif
    (void)window;
  }
  int fd() const {
    return fd_;
  }
  bool EventsQueued() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    return display_ != nullptr && QLength(display_) > 0;
#else
    return false;
#endif
  }

 private:
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display_ = nullptr;
#endif
  int fd_ = -1;
};

// How often SDL is asked for events at least, when the X connection brings none: for what
// comes another way (an input method's text over D-Bus) and SDL's own timed work (keeping
// the screen saver off); and how much sooner than that it may run when the thread is awake
// anyway (more than a frame at 50 a second). Where the video driver gives no connection to
// wait on (not X11), everything comes that way, so SDL is asked far more often.
struct PumpTimes {
  std::chrono::milliseconds every, early;
};
constexpr PumpTimes kPumpWithConnection{std::chrono::milliseconds(50),
                                        std::chrono::milliseconds(25)};
constexpr PumpTimes kPumpWithout{std::chrono::milliseconds(8), std::chrono::milliseconds(4)};

// The window, on the front end's own thread. It waits in one place, poll(), on the eventfd
// that Wake writes and on the X server's connection: SDL's own wait would wake through the
// X server, and its event pump costs system calls of its own, so that pump runs only when
// there is something (events that Xlib or SDL hold already, the connection readable) or
// its interval has gone by.
class WindowScreen final : public FrontEndScreen {
 public:
  // `renderer` is nullptr when the picture goes to the window's surface.
  WindowScreen(std::unique_ptr<SdlVideo> video, SdlWindow window, SdlRenderer renderer,
               const WindowOptions& options)
      : video_(std::move(video)),
        window_(std::move(window)),
        renderer_(std::move(renderer)),
        window_id_(SDL_GetWindowID(window_.get())),
        wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
        x11_(window_.get()),
        pump_(x11_.fd() >= 0 ? kPumpWithConnection : kPumpWithout) {
    const Placement placement{options.scaling, options.aspect, options.filter};
    program_ = options.program.empty() ? "window" : options.program;
    if (renderer_) {
      auto textures = std::make_unique<TexturePainter>(renderer_.get(), placement);
      textures_ = textures.get();
      painter_ = std::move(textures);
    } else {
      painter_ = std::make_unique<SurfacePainter>(window_.get(), placement);
    }
    // Nothing is painted yet: the first picture (which the machine has mostly presented by
    // now) paints the whole window, once.
    stale_ = true;
  }

  void Show(std::unique_ptr<ScreenSnapshot>& snapshot) override {
    const ScreenSnapshot& screen = *snapshot;
    std::vector<PixelRect> changed;
    if (last_ && last_->kind == ScreenKind::kGraphics && screen.kind == ScreenKind::kGraphics &&
        last_->palette == screen.palette) {
      // Only the rows that changed are drawn again, into the picture in place.
      changed = ChangedGraphicsRects(*last_, screen);
      for (const PixelRect& rect : changed) {
        RenderGraphicsPart(screen, rect.x, rect.y, rect.width, rect.height, picture_);
      }
    } else {
      RgbImage next = RenderScreen(screen);
      changed = ChangedRects(picture_, next);
      picture_ = std::move(next);
    }
    // Kept rather than copied: the thread fills the one shown before with the next.
    std::swap(last_, snapshot);
    if (stale_) {
      PaintAll();
    } else if (!changed.empty()) {
      stale_ = !painter_->Paint(picture_, &changed);
    }
  }

  void HandleInput(KeySink& keys, std::chrono::milliseconds timeout) override {
    if (x11_.EventsQueued() ||
        SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      PumpEvents(keys);
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Awake already (a frame was drawn, or a wake came): a pump due soon runs now rather
    // than wake the thread once more for it, so that a live picture costs no wake-ups of
    // its own for the pump.
    if (now - last_pump_ >= pump_.every - pump_.early) {
      PumpEvents(keys);
      return;
    }
    const auto pump_in = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(last_pump_ + pump_.every - now, std::chrono::steady_clock::duration{}));
    pollfd ready[2];
    nfds_t count = 0;
    if (wake_fd_ >= 0) ready[count++] = {wake_fd_, POLLIN, 0};
    if (x11_.fd() >= 0) ready[count++] = {x11_.fd(), POLLIN, 0};
    const int woke = poll(ready, count, static_cast<int>(std::min(timeout, pump_in).count()));
    bool arrived = false;
    for (nfds_t i = 0; woke > 0 && i < count; ++i) {
      if (ready[i].revents == 0) continue;
      if (ready[i].fd != wake_fd_) {
        arrived = true;
        continue;
      }
      std::uint64_t wakes;
      [[maybe_unused]] const ssize_t taken = read(wake_fd_, &wakes, sizeof wakes);
    }
    if (arrived || std::chrono::steady_clock::now() - last_pump_ >= pump_.every) {
      PumpEvents(keys);
    }
  }

  // Writing the eventfd may be done from any thread, and ends the wait.
  void Wake() override {
    if (wake_fd_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
  }

  // Every change comes as an event or a wake, which end the wait; with no eventfd to wake
  // it (none could be made) the thread looks for its work this often.
  std::chrono::milliseconds LongestWait() const override {
    return std::chrono::milliseconds(wake_fd_ >= 0 ? 500 : 4);
  }

  ~WindowScreen() override {
    if (wake_fd_ >= 0) close(wake_fd_);
  }

  std::optional<RgbImage> CaptureShown() override { return painter_->Capture(picture_); }

 private:
  void Handle(const SDL_Event& event, KeySink& keys) {
    switch (event.type) {
      case SDL_KEYDOWN:
        if (IsShotKey(event.key.keysym)) {
          // The window's own, as Alt+Enter is: the programs never see it.
          drop_text_ = true;
          if (!event.key.repeat) SaveShot();
          break;
        }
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
        keys.RequestClose();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.windowID != window_id_) break;
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) keys.RequestClose();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            event.window.event == SDL_WINDOWEVENT_EXPOSED) {
          Repaint();
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        if (textures_) textures_->Lost();
        Repaint();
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

  // The whole window again. Before the first snapshot (the window's first expose) that is
  // left to the snapshot's Show, which comes at once and paints everything (stale_ is true
  // until then): a black frame first would only delay the first picture.
  void Repaint() {
    if (last_) PaintAll();
  }

  // Ctrl+F5, with no other modifier.
  static bool IsShotKey(const SDL_Keysym& key) {
    const auto mod = static_cast<SDL_Keymod>(key.mod);
    return key.sym == SDLK_F5 && (mod & KMOD_CTRL) != 0 &&
           (mod & (KMOD_SHIFT | KMOD_ALT | KMOD_GUI)) == 0;
  }

  // The window's picture as shown (its size, scaling and filter), into the current
  // directory, with one line on standard error.
  void SaveShot() {
    const std::optional<RgbImage> shown = painter_->Capture(picture_);
    const std::string line =
        shown ? SaveWindowShot(".", program_, std::time(nullptr), *shown)
              : program_ + ": cannot save the window's picture: " + SDL_GetError();
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  // Everything SDL has, handled.
  void PumpEvents(KeySink& keys) {
    last_pump_ = std::chrono::steady_clock::now();
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event, keys);
  }

  void PaintAll() { stale_ = !painter_->Paint(picture_, nullptr); }

  std::unique_ptr<SdlVideo> video_;
  SdlWindow window_;
  SdlRenderer renderer_;
  Uint32 window_id_ = 0;
  int wake_fd_;        // the eventfd that Wake writes; -1 when there is none
  X11Connection x11_;  // fd() -1 when not on X11
  PumpTimes pump_;
  std::string program_;                   // the saved pictures' names begin with it
  std::unique_ptr<Painter> painter_;      // before renderer_ goes: it holds its texture
  TexturePainter* textures_ = nullptr;    // painter_, when it is one
  RgbImage picture_;                      // the last snapshot shown, as RenderScreen draws it
  std::unique_ptr<ScreenSnapshot> last_;  // that snapshot; nullptr before the first
  bool stale_ = false;                    // the last paint failed: the next paints everything
  bool drop_text_ = false;                // the last key down was typed from its key event
  // When SDL was last asked for its events.
  std::chrono::steady_clock::time_point last_pump_{};
};

// Why there is surely no display, before asking SDL (whose Wayland probe complains on
// standard error when there is none): a desktop session sets DISPLAY or WAYLAND_DISPLAY.
std::optional<std::string> NoDisplayReason() {
  if (WindowEnvironmentPresent()) return std::nullopt;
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

std::unique_ptr<FrontEndScreen> OpenWindowScreen(const WindowOptions& options, std::string& error) {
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
  // The title names the window's own key beside the program's.
  const std::string title = options.title + " · Ctrl+F5 screenshot";
  SdlWindow window(SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    size.width, size.height, flags));
  if (!window) {
    error = OneLine("cannot open a window", SDL_GetError());
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window.get(), kMinimumWindow.width, kMinimumWindow.height);
  // No SDL_RENDERER_PRESENTVSYNC: a present must not wait. On X11, unless a render driver
  // is asked for (SDL_RENDER_DRIVER), the picture goes to the window's surface, which SDL
  // keeps in shared memory with the server: OpenGL without a GPU (Xvfb, virtual machines)
  // would only rasterise it again on the CPU.
  const bool surface = std::string_view(SDL_GetCurrentVideoDriver()) == "x11" &&
                       SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr;
  if (surface) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SdlRenderer renderer(surface ? nullptr : SDL_CreateRenderer(window.get(), -1, 0));
  // Shown only now: making the renderer may re-create the window, which would flicker and
  // could lose a close request sent meanwhile.
  SDL_ShowWindow(window.get());
  if (!renderer && SDL_GetWindowSurface(window.get()) == nullptr) {
    error = OneLine("cannot draw in the window", SDL_GetError());
    return nullptr;
  }
  SDL_StartTextInput();
  return std::make_unique<WindowScreen>(std::move(video), std::move(window), std::move(renderer),
                                        options);
}

}  // namespace pc
