#include "tests/support/e2e_x_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/subprocess.h"
#include "tests/support/xvfb_display.h"

namespace test_support {

// The few libX11 calls used here, looked up in the library loaded at run time.
struct XClient::Library {
  void* handle = nullptr;
  decltype(&XOpenDisplay) open_display = nullptr;
  decltype(&XCloseDisplay) close_display = nullptr;
  decltype(&XInternAtom) intern_atom = nullptr;
  decltype(&XSendEvent) send_event = nullptr;
  decltype(&XFlush) flush = nullptr;
  decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
  decltype(&XGetImage) get_image = nullptr;
  decltype(&XSetErrorHandler) set_error_handler = nullptr;

  ~Library() {
    if (handle) dlclose(handle);
  }
};

namespace {

using namespace std::chrono_literals;

// A request on a window that has just gone must not end the test (Xlib's default handler
// exits); the call that made it reports the failure instead.
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

template <typename Function>
bool Look(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// One 8-bit channel of `pixel` under `mask` (contiguous bits).
std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const unsigned long top = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

// `name` as found on PATH; empty when it is not there.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

}  // namespace

std::unique_ptr<XClient> XClient::Open(std::string& error) {
  auto library = std::make_unique<Library>();
  library->handle = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library->handle) {
    error = std::string("cannot load libX11: ") + dlerror();
    return nullptr;
  }
  void* h = library->handle;
  if (!Look(h, "XOpenDisplay", library->open_display) ||
      !Look(h, "XCloseDisplay", library->close_display) ||
      !Look(h, "XInternAtom", library->intern_atom) ||
      !Look(h, "XSendEvent", library->send_event) || !Look(h, "XFlush", library->flush) ||
      !Look(h, "XGetWindowAttributes", library->get_window_attributes) ||
      !Look(h, "XGetImage", library->get_image) ||
      !Look(h, "XSetErrorHandler", library->set_error_handler)) {
    error = "libX11 lacks a call these tests use";
    return nullptr;
  }
  Display* display = library->open_display(nullptr);
  if (!display) {
    error = "cannot open the X display";
    return nullptr;
  }
  library->set_error_handler(IgnoreXError);
  return std::unique_ptr<XClient>(new XClient(std::move(library), display));
}

XClient::XClient(std::unique_ptr<Library> library, void* display)
    : library_(std::move(library)), display_(display) {}

XClient::~XClient() {
  library_->close_display(static_cast<Display*>(display_));
}

bool XClient::RequestClose(XWindowId window) {
  Display* display = static_cast<Display*>(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = library_->intern_atom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(library_->intern_atom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = library_->send_event(display, window, False, NoEventMask, &event);
  library_->flush(display);
  return sent != 0;
}

std::optional<pc::RgbImage> XClient::Capture(XWindowId window) {
  Display* display = static_cast<Display*>(display_);
  XWindowAttributes attributes{};
  if (!library_->get_window_attributes(display, window, &attributes) ||
      attributes.map_state != IsViewable) {
    return std::nullopt;
  }
  XImage* image = library_->get_image(display, window, 0, 0, attributes.width, attributes.height,
                                      AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  pc::RgbImage shown;
  shown.width = attributes.width;
  shown.height = attributes.height;
  shown.rgb.reserve(static_cast<std::size_t>(shown.width) * shown.height * 3);
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const unsigned long pixel = image->f.get_pixel(image, x, y);
      shown.rgb.push_back(Channel(pixel, image->red_mask));
      shown.rgb.push_back(Channel(pixel, image->green_mask));
      shown.rgb.push_back(Channel(pixel, image->blue_mask));
    }
  }
  image->f.destroy_image(image);
  return shown;
}

std::optional<XWindowId> FindWindow(const std::string& name, std::chrono::seconds limit) {
  const std::string xdotool = OnPath("xdotool");
  if (xdotool.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  test_support::ProcessOptions options;
  options.deadline = 10s;
  do {
    const auto found =
        test_support::RunProcess({xdotool, "search", "--name", "^" + name + "( |$)"}, options);
    if (found.exit_code == 0 && !found.out.empty()) return std::stoul(found.out);
    // xdotool's search cannot read a title set as UTF-8 (the programs' own, in a UTF-8
    // locale), though getwindowname can: their windows are found by class, then by title.
    const auto classed =
        test_support::RunProcess({xdotool, "search", "--classname", "^" + name + "$"}, options);
    std::istringstream ids(classed.out);
    for (XWindowId id = 0; ids >> id;) {
      const auto title = WindowName(id);
      if (title && (*title == name || title->starts_with(name + " "))) return id;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

std::optional<std::string> WindowName(XWindowId window) {
  test_support::ProcessOptions options;
  options.deadline = 10s;
  auto found = test_support::RunProcess(
      {OnPath("xdotool"), "getwindowname", std::to_string(window)}, options);
  if (found.exit_code != 0 || !found.out.ends_with('\n')) return std::nullopt;
  found.out.pop_back();
  return found.out;
}

bool TypeKeys(XWindowId window, const std::vector<std::string>& keys) {
  const std::string id = std::to_string(window);
  std::vector<std::string> arguments = {"xdotool", "windowfocus", "--sync", id,
                                        "key",     "--delay",     "20"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return test_support::RunProgram(arguments, 30s) == 0;
}

bool XdotoolAvailable() {
  return !OnPath("xdotool").empty();
}

}  // namespace test_support
