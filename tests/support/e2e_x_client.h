// What end-to-end tests need from the X server beyond xdotool: the window a program
// opened, a polite close request (WM_DELETE_WINDOW, as a window manager's close button
// sends; xdotool's windowclose and windowkill destroy the window or the connection
// instead), and the picture a window shows as the server holds it. libX11 is loaded at
// run time, as SDL loads it, so the tests do not link against it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/screen_snapshot.h"

namespace test_support {

using XWindowId = unsigned long;

class XClient {
 public:
  // A connection to the server that DISPLAY names; nullptr and a one-line `error` when
  // libX11 cannot be loaded or the server does not answer.
  static std::unique_ptr<XClient> Open(std::string& error);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  // Asks `window` to close as a window manager would; whether the request was sent.
  bool RequestClose(XWindowId window);
  // What `window` shows, read from the server; nullopt when it is gone or not mapped.
  std::optional<pc::RgbImage> Capture(XWindowId window);

  struct Library;

 private:
  XClient(std::unique_ptr<Library> library, void* display);

  std::unique_ptr<Library> library_;
  void* display_;  // the Xlib Display*
};

// The first window on DISPLAY whose title is `name` or begins with `name` and a space (a
// program's title goes on to name its keys), found with xdotool within `limit`.
std::optional<XWindowId> FindWindow(const std::string& name, std::chrono::seconds limit);

// The title of `window` as xdotool reads it (UTF-8); nullopt when xdotool fails.
std::optional<std::string> WindowName(XWindowId window);

// Focuses `window` and types the xdotool key names `keys` (such as "F1", "ctrl+Pause")
// into it; whether xdotool succeeded.
bool TypeKeys(XWindowId window, const std::vector<std::string>& keys);

// Whether xdotool can be run here.
bool XdotoolAvailable();

}  // namespace test_support
