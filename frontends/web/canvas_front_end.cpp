// The canvas front end. The machine and the page share one thread, so every wait here
// hands the thread back to the browser (emscripten_sleep), and a machine that never waits
// (unpaced, or behind the wall clock) is made to now and then, so that the page still draws
// and takes keys. The page (web/grab-page.js) queues the keys and owns the canvas.
#include "frontends/web/canvas_front_end.h"

#include <emscripten.h>

#include "render/cp437.h"
#include "render/screen_render.h"

// clang-format off: the page-side functions are JavaScript (spelt so that the
// preprocessor keeps them whole: no ===, !== or =>).
// Whether this runs in a page with a canvas for the screen.
EM_JS(int, grab_canvas_present_here, (),
      { return typeof document != "undefined" && Module["grabCanvas"] ? 1 : 0; });

// Draws `width` x `height` RGB pixels onto the canvas, at that size (the page scales it).
EM_JS(void, grab_canvas_draw, (const unsigned char* rgb, int width, int height), {
  const canvas = Module["grabCanvas"];
  if (canvas.width != width || canvas.height != height) {
    canvas.width = width;
    canvas.height = height;
  }
  const context = canvas.getContext("2d");
  const image = context.createImageData(width, height);
  const rgba = image.data;
  for (let i = 0, n = width * height; i < n; ++i) {
    rgba[4 * i] = HEAPU8[rgb + 3 * i];
    rgba[4 * i + 1] = HEAPU8[rgb + 3 * i + 1];
    rgba[4 * i + 2] = HEAPU8[rgb + 3 * i + 2];
    rgba[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  if (Module["grabPresented"]) Module["grabPresented"](width, height);
});

// The next key the page queued: kind * 2^21 + code (kind 0 a character code, 1 an
// extended key's scan code, 2 Ctrl+Break, 3 a typed Unicode character); -1 when none.
EM_JS(int, grab_canvas_next_key, (), {
  const keys = Module["grabKeys"];
  return keys && keys.length ? keys.shift() : -1;
});

// Milliseconds since the page last drew a frame (requestAnimationFrame), or since the
// machine was last made to let it.
EM_JS(double, grab_canvas_starved_ms, (), {
  return performance.now() - Math.max(Module["grabLastFrame"] || 0, Module["grabLastYield"] || 0);
});

EM_JS(void, grab_canvas_yielded, (), { Module["grabLastYield"] = performance.now(); });
// clang-format on

namespace frontends {

using pc::Key;

namespace {

// A frame of the page's display, and then some: a machine that kept the thread this long
// gives it back for a moment.
constexpr double kMaxStarvedMs = 20;
constexpr int kKindShift = 1 << 21;

class CanvasScreen final : public FrontEndScreen {
 public:
  void Show(std::unique_ptr<pc::ScreenSnapshot>& screen) override {
    const pc::RgbImage image = render::RenderScreen(*screen);
    grab_canvas_draw(image.rgb.data(), image.width, image.height);
  }

  // With no wait (the machine's PollInput), the thread goes back to the browser for a
  // moment when the machine has kept it too long.
  void HandleInput(pc::KeySink& keys, std::chrono::milliseconds timeout) override {
    if (timeout.count() <= 0) {
      if (grab_canvas_starved_ms() > kMaxStarvedMs) {
        grab_canvas_yielded();
        emscripten_sleep(0);
      }
      TypeQueued(keys);
      return;
    }
    if (TypeQueued(keys)) return;
    emscripten_sleep(static_cast<unsigned>(timeout.count()));
    grab_canvas_yielded();
    TypeQueued(keys);
  }

  // Nothing waits on another thread: a wait here is the machine's own.
  void Wake() override {}
  std::chrono::milliseconds LongestWait() const override { return std::chrono::milliseconds(0); }

 private:
  // Types every queued key; true when there was one.
  static bool TypeQueued(pc::KeySink& keys) {
    bool typed = false;
    for (int next = grab_canvas_next_key(); next >= 0; next = grab_canvas_next_key()) {
      const int kind = next / kKindShift;
      const int code = next % kKindShift;
      const auto byte = static_cast<std::uint8_t>(code);
      switch (kind) {
        case 0:
          keys.Type(Key::Char(byte));
          break;
        case 1:
          keys.Type(Key::Extended(byte));
          break;
        case 2:
          keys.Type(Key::CtrlBreak());
          break;
        default:
          // As the window types text: ASCII as itself, the rest through code page 437
          // (codes below 128 typed would be control codes).
          if (code >= 0x20 && code < 0x7F) {
            keys.Type(Key::Char(byte));
          } else if (auto cp437 = render::UnicodeToCp437(static_cast<char32_t>(code));
                     code >= 0x80 && cp437 && *cp437 >= 128) {
            keys.Type(Key::Char(*cp437));
          } else {
            continue;
          }
          break;
      }
      typed = true;
    }
    return typed;
  }
};

}  // namespace

bool CanvasPresentHere() {
  return grab_canvas_present_here() != 0;
}

std::unique_ptr<FrontEndScreen> OpenCanvasScreen(std::string& error) {
  if (!CanvasPresentHere()) {
    error = "no page to show it in (under Node use --display=none)";
    return nullptr;
  }
  return std::make_unique<CanvasScreen>();
}

}  // namespace frontends
