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
#include "frontends/window/window_painters.h"
#include "frontends/window/window_sdl.h"
#include "frontends/window/window_shot.h"
#include "render/screen_render.h"

namespace frontends {

using pc::KeySink;
using pc::RgbImage;
using pc::ScreenSnapshot;

namespace {

std::string OneLine(std::string_view what, const char* why) {
  std::string line = std::string(what) + ": " + why;
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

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
    painter_ = renderer_ ? MakeTexturePainter(renderer_.get(), placement)
                         : MakeSurfacePainter(window_.get(), placement);
    // Nothing is painted yet: the first picture (which the machine has mostly presented by
    // now) paints the whole window, once.
    stale_ = true;
  }

  void Show(std::unique_ptr<ScreenSnapshot>& snapshot) override {
    const ScreenSnapshot& screen = *snapshot;
    std::vector<PixelRect> changed;
    if (last_ && last_->kind == pc::ScreenKind::kGraphics &&
        screen.kind == pc::ScreenKind::kGraphics && last_->palette == screen.palette) {
      // Only the rows that changed are drawn again, into the picture in place.
      changed = ChangedGraphicsRects(*last_, screen);
      for (const PixelRect& rect : changed) {
        render::RenderGraphicsPart(screen, rect.x, rect.y, rect.width, rect.height, picture_);
      }
    } else {
      RgbImage next = render::RenderScreen(screen);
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
        painter_->Lost();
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
    // SDL says only "x11 not available" when the X server that DISPLAY names is not there.
    const char* display = std::getenv("DISPLAY");
    error = display != nullptr && *display != '\0' && std::getenv("WAYLAND_DISPLAY") == nullptr
                ? std::string("cannot connect to the X display ") + display
                : OneLine("cannot open a window", SDL_GetError());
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

}  // namespace frontends
