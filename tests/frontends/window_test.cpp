// The window front end: its 4:3 layout, the keys it types, and, on a private Xvfb
// server, the picture it shows and the keys xdotool sends it.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frontends/window/window_changes.h"
#include "frontends/window/window_front_end.h"
#include "frontends/window/window_keys.h"
#include "frontends/window/window_layout.h"
#include "frontends/window/window_sharp_scale.h"
#include "render/png_file.h"
#include "render/screen_render.h"
#include "tests/support/e2e_x_client.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb_display.h"

// libdbus keeps memory that SDL's use of it never frees.
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer finds this hook by its exact name, hence extern "C", and reads one rule per
  // line: a leak is dropped when a frame of its allocation stack matches the text after "leak:".
  return "leak:libdbus-1.so\n";
}

namespace frontends {

using pc::DescribeKey;
using pc::Key;
using pc::kGraphicsWidth;
using pc::kTextColumns;
using pc::RgbImage;
using pc::ScreenKind;
using pc::ScreenSnapshot;
using render::RenderScreen;

namespace {

using namespace std::chrono_literals;

// The window on the front end's own thread, as the programs run it, opened before this
// returns.
std::unique_ptr<pc::FrontEnd> OpenWindowFrontEnd(const WindowOptions& options, std::string& error) {
  // The lambda holds its own copy of the options, so it does not depend on the caller's object
  // when it runs on the other thread. A failure to open comes back as null, with the reason in
  // `error`.
  return OpenFrontEndNow(
      [options](std::string& open_error) { return OpenWindowScreen(options, open_error); }, error);
}

// Keeps the keys in the order they arrive. Tests look at `typed.back()` to see whether an end mark
// has come, and compare the whole list afterwards.
class RecordingSink final : public pc::KeySink {
 public:
  void Type(Key key) override { typed.push_back(key); }
  std::vector<Key> typed;
};

// "97 E59 Break", for messages.
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  // The space goes in front of each key but the first, so an empty list gives an empty string and
  // there is no trailing space to upset a comparison.
  for (const Key& key : keys) text += (text.empty() ? "" : " ") + DescribeKey(key);
  return text;
}

TEST(WindowLayoutTest, FitsTheLargestCentredFourByThree) {
  struct Case {
    int width, height;
    PixelRect expected;
  };
  // The tighter side decides and divisions round down. 1000x500: 500 * 4 / 3 gives 666 wide, and
  // (1000 - 666) / 2 leaves 167 at the left. 600x700: 600 * 3 / 4 gives 450 high, 125 from the
  // top. 641x480 has one spare column, which halves to an offset of 0. The last two rows hold the
  // lower bound: the result is at least 1x1, even for an empty window.
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}},   {1000, 500, {167, 0, 666, 500}},
      {600, 700, {0, 125, 600, 450}}, {1920, 1080, {240, 0, 1440, 1080}},
      {641, 480, {0, 0, 640, 480}},   {1, 1, {0, 0, 1, 1}},
      {0, 0, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(FitFourByThree(c.width, c.height), c.expected);
  }
}

RgbImage Grey(int width, int height) {
  // Three bytes a pixel. `std::size_t{3}` stands first so that the whole product is worked out in
  // size_t and not in int.
  return {width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height, 128)};
}

void SetPixel(RgbImage& image, int x, int y) {
  // Changes the green byte alone, from Grey's 128 to 7, so a comparison that looked at just one of
  // the other channels would miss the change.
  image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3 + 1] = 7;
}

TEST(WindowChangesTest, FindsTheRunsOfChangedRows) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // pixels changed in a 20x10 picture
    std::vector<PixelRect> expected;
  };
  // Pixels are {x, y}, rectangles {x, y, width, height}. In the third case rows 3, 4 and 5 change
  // at x = 2, 9 and 0: the rows touch, so they make one rectangle from x 0 to 9, 10 wide and 3
  // high. In the last case unchanged rows lie between rows 0 and 9, so each gets a rectangle of
  // its own.
  const Case cases[] = {
      {"none", {}, {}},
      {"one pixel", {{5, 7}}, {{5, 7, 1, 1}}},
      {"one run as wide as its changes", {{2, 3}, {9, 4}, {0, 5}}, {{0, 3, 10, 3}}},
      {"two runs", {{19, 0}, {4, 9}}, {{19, 0, 1, 1}, {4, 9, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RgbImage after = Grey(20, 10);
    for (const auto& [x, y] : c.changed) SetPixel(after, x, y);
    EXPECT_EQ(ChangedRects(Grey(20, 10), after), c.expected);
  }
  // With no earlier picture of the same size there is nothing to compare with, so the whole new
  // picture counts as changed.
  EXPECT_EQ(ChangedRects(RgbImage{}, Grey(20, 10)), (std::vector<PixelRect>{{0, 0, 20, 10}}));
}

TEST(WindowChangesTest, GraphicsChangesFoundInThePixelsRedrawTheWholePicture) {
  ScreenSnapshot before;
  before.kind = ScreenKind::kGraphics;
  // The first gun gives the low six bits of i and the third gives the upper six, so no two
  // registers share a colour. If two did, a pixel going from one to the other would change in the
  // snapshot but not in the picture, and the two lists of rectangles below would differ.
  for (std::size_t i = 0; i < before.palette.size(); ++i) {
    const auto gun = static_cast<std::uint8_t>(i & 63);
    before.palette[i] = {gun, static_cast<std::uint8_t>(63 - gun),
                         static_cast<std::uint8_t>(i >> 2)};
  }
  for (std::size_t i = 0; i < before.pixels.size(); ++i) {
    // Values run from 0 to 250, so the cases can add 1 to a pixel without wrapping round, and
    // pixels side by side differ.
    before.pixels[i] = static_cast<std::uint8_t>(i * 7 % 251);
  }
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> changed;  // pixels changed in the 320x200 screen
  };
  const Case cases[] = {
      {"none", {}},
      {"one pixel", {{5, 7}}},
      {"corners", {{0, 0}, {319, 0}, {0, 199}, {319, 199}}},
      {"a block and a row", {{100, 50}, {140, 51}, {120, 52}, {3, 120}, {300, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes go into a copy, as `before` is shared by all the cases.
    ScreenSnapshot after = before;
    for (const auto& [x, y] : c.changed) {
      std::uint8_t& pixel = after.pixels[static_cast<std::size_t>(y) * kGraphicsWidth + x];
      pixel = static_cast<std::uint8_t>(pixel + 1);
    }
    const RgbImage wanted = RenderScreen(after);
    // Found from the snapshots' pixels, without drawing either picture. The next check holds them
    // against the rectangles found by comparing the drawn pictures.
    const std::vector<PixelRect> rects = ChangedGraphicsRects(before, after);
    // Every register is a colour of its own: the same rectangles as in the pictures.
    EXPECT_EQ(rects, ChangedRects(RenderScreen(before), wanted));
    // Starts from the old picture and redraws just the rectangles. It can match the new one only
    // if they cover each changed pixel and each part is drawn in its right place.
    RgbImage picture = RenderScreen(before);
    for (const PixelRect& r : rects)
      render::RenderGraphicsPart(after, r.x, r.y, r.width, r.height, picture);
    EXPECT_EQ(picture.rgb, wanted.rgb);
  }
}

TEST(WindowChangesTest, ScaledRectCoversExactlyThePixelsThatShowTheSource) {
  // A target pixel shows the source pixel under its centre.
  auto centre = [](int t, int target, int source) {
    // This is (t + 0.5) * source / target rounded down, doubled so that it stays in whole numbers.
    // From 320 to 960, t = 2 gives 5 * 320 / 1920 = 0 and t = 3 gives 7 * 320 / 1920 = 1, so
    // source pixel 0 shows at targets 0 to 2.
    return static_cast<int>((2L * t + 1) * source / (2L * target));
  };
  // Whole multiples, uneven enlargements and reductions. When reducing, some source pixels show
  // nowhere: at 150, target 0 already shows source pixel 1, so the range 0 to 1 must give a
  // rectangle that holds no target pixel.
  for (const int target : {960, 666, 1440, 450, 321, 200, 150}) {
    for (const auto& [from, to] : {std::pair{0, 320}, {0, 1}, {319, 320}, {100, 170}, {111, 112}}) {
      SCOPED_TRACE(std::to_string(target) + " from " + std::to_string(from) + " to " +
                   std::to_string(to));
      // Both axes get the same range and the same sizes, so x must equal y and width must equal
      // height. After that the loop over t need only look at one axis.
      const PixelRect scaled =
          ScaledRect({from, from, to - from, to - from}, 320, 320, target, target);
      EXPECT_EQ(scaled.x, scaled.y);
      EXPECT_EQ(scaled.width, scaled.height);
      // Walks the whole target and not just the rectangle, so a rectangle that is too large fails
      // as surely as one that is too small.
      for (int t = 0; t < target; ++t) {
        const int s = centre(t, target, 320);
        EXPECT_EQ(s >= from && s < to, t >= scaled.x && t < scaled.x + scaled.width) << t;
      }
    }
  }
}

TEST(WindowLayoutTest, PlacesThePictureByScalingAndAspect) {
  constexpr PixelSize k13h{320, 200}, kText{640, 400};
  constexpr auto kFit = Scaling::kFit, kInteger = Scaling::kInteger;
  constexpr auto kVga = Aspect::kFourByThree, kSquare = Aspect::kSquare;
  struct Case {
    const char* name;
    PixelSize window, picture;
    Scaling scaling;
    Aspect aspect;
    PixelRect expected;
  };
  // At 4:3 the unit for whole multiples is the picture's width by three quarters of it: 320x200
  // counts as 320x240 and 640x400 as 640x480. In 1000x800, 1000 / 320 and 800 / 240 both give 3,
  // so the picture is 960x720 at (20, 40). With square pixels the unit is the picture's own size:
  // in 1000x700 that is 3 times 320x200, or 960x600 at (20, 50).
  const Case cases[] = {
      {"fit 4:3 is FitFourByThree", {1000, 500}, k13h, kFit, kVga, {167, 0, 666, 500}},
      {"fit square keeps 320:200", {960, 720}, k13h, kFit, kSquare, {0, 60, 960, 600}},
      {"fit square, wide window", {1000, 500}, k13h, kFit, kSquare, {100, 0, 800, 500}},
      {"integer 4:3: 3 x 320x240", {1000, 800}, k13h, kInteger, kVga, {20, 40, 960, 720}},
      {"integer 4:3 at 4K: 9x", {3840, 2160}, k13h, kInteger, kVga, {480, 0, 2880, 2160}},
      {"integer square: 3 x 320x200", {1000, 700}, k13h, kInteger, kSquare, {20, 50, 960, 600}},
      {"integer square, exact", {640, 400}, k13h, kInteger, kSquare, {0, 0, 640, 400}},
      {"integer text 4:3: 640x480", {960, 720}, kText, kInteger, kVga, {160, 120, 640, 480}},
      {"integer text square: 2x", {1300, 900}, kText, kInteger, kSquare, {10, 50, 1280, 800}},
      {"integer below 1x fits instead", {400, 300}, kText, kInteger, kVga, {0, 0, 400, 300}},
      {"no picture yet counts as 320x200",
       {1000, 700},
       {0, 0},
       kInteger,
       kSquare,
       {20, 50, 960, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlacePicture(c.window, c.picture, c.scaling, c.aspect), c.expected);
  }
}

TEST(WindowLayoutTest, OpensAtTheLargestWholeMultipleThatFitsMostOfTheDesktop) {
  struct Case {
    PixelSize desktop;
    Aspect aspect;
    PixelSize expected;
  };
  // Four fifths of the desktop is divided by the unit, 320x240 at 4:3 or 320x200 with square
  // pixels, and the smaller whole quotient wins. 1920x1080 leaves 1536x864: 1536 / 320 is 4 and
  // 864 / 240 is 3, so 960x720. For 100x100 the quotient is 0 and is raised to 1, so the window
  // may be larger than the desktop.
  const Case cases[] = {
      {{1280, 1024}, Aspect::kFourByThree, {960, 720}},    // 80 %: 1024x819
      {{1920, 1080}, Aspect::kFourByThree, {960, 720}},    // 1536x864
      {{2560, 1440}, Aspect::kFourByThree, {1280, 960}},   // 2048x1152
      {{3840, 2160}, Aspect::kFourByThree, {2240, 1680}},  // 3072x1728
      {{1920, 1080}, Aspect::kSquare, {1280, 800}},        // 320x200 fits 4 times
      // Desktops whose width is the limit.
      {{1080, 1920}, Aspect::kFourByThree, {640, 480}},   // portrait: 864x1536
      {{1800, 1500}, Aspect::kFourByThree, {1280, 960}},  // 1440x1200
      {{640, 480}, Aspect::kFourByThree, {320, 240}},     // at least 1x
      {{100, 100}, Aspect::kFourByThree, {320, 240}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop.width) + "x" + std::to_string(c.desktop.height));
    EXPECT_EQ(OpeningWindowSize(c.desktop, c.aspect), c.expected);
  }
}

TEST(WindowKeysTest, TranslatesKeysToWhatThePcReads) {
  using Kind = WindowKey::Kind;
  struct Case {
    const char* name;
    SDL_Scancode scancode;
    SDL_Keycode sym;
    Uint16 mod;
    WindowKey expected;
  };
  // kText marks keys whose character is left to text input, where layout, Shift and AltGr have
  // been applied. Ctrl with a letter gives its place in the alphabet, A as 1 and Z as 26; the
  // AZERTY row shows that the letter comes from the keycode, not from the key's position. Left Alt
  // gives an extended code while right Alt (AltGr) still types text, yet both switch full screen
  // with Enter. F11 and F12 do not follow on from F10's 68.
  const Case cases[] = {
      {"a", SDL_SCANCODE_A, SDLK_a, KMOD_NONE, {Kind::kText}},
      {"Shift+a", SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT, {Kind::kText}},
      {"AltGr+q", SDL_SCANCODE_Q, SDLK_q, KMOD_RALT, {Kind::kText}},
      {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM, {Kind::kText}},
      {"Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_NONE, {Key::Char(13)}},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_NONE, {Key::Char(13)}},
      {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_NONE, {Key::Char(27)}},
      {"Backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_NONE, {Key::Char(8)}},
      {"Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_NONE, {Key::Char(9)}},
      {"Shift+Tab", SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT, {Key::Extended(15)}},
      {"Ctrl+A", SDL_SCANCODE_A, SDLK_a, KMOD_LCTRL, {Key::Char(1)}},
      {"Ctrl+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_RCTRL, {Key::Char(26)}},
      {"Ctrl+A on AZERTY", SDL_SCANCODE_Q, SDLK_a, KMOD_LCTRL, {Key::Char(1)}},
      {"Ctrl+1", SDL_SCANCODE_1, SDLK_1, KMOD_LCTRL, {Kind::kDropped}},
      {"F1", SDL_SCANCODE_F1, SDLK_F1, KMOD_NONE, {Key::Extended(59)}},
      {"F10", SDL_SCANCODE_F10, SDLK_F10, KMOD_NONE, {Key::Extended(68)}},
      {"F11", SDL_SCANCODE_F11, SDLK_F11, KMOD_NONE, {Key::Extended(133)}},
      {"F12", SDL_SCANCODE_F12, SDLK_F12, KMOD_NONE, {Key::Extended(134)}},
      {"Home", SDL_SCANCODE_HOME, SDLK_HOME, KMOD_NONE, {Key::Extended(71)}},
      {"Up", SDL_SCANCODE_UP, SDLK_UP, KMOD_NONE, {Key::Extended(72)}},
      {"PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_NONE, {Key::Extended(73)}},
      {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, {Key::Extended(75)}},
      {"Right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_NONE, {Key::Extended(77)}},
      {"End", SDL_SCANCODE_END, SDLK_END, KMOD_NONE, {Key::Extended(79)}},
      {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_NONE, {Key::Extended(80)}},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_NONE, {Key::Extended(81)}},
      {"Ins", SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_NONE, {Key::Extended(82)}},
      {"Del", SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_NONE, {Key::Extended(83)}},
      {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NONE, {Key::Extended(72)}},
      {"keypad . Num Lock off",
       SDL_SCANCODE_KP_PERIOD,
       SDLK_KP_PERIOD,
       KMOD_NONE,
       {Key::Extended(83)}},
      {"Ctrl+PgUp", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL, {Key::Extended(132)}},
      {"Ctrl+PgDn", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_RCTRL, {Key::Extended(118)}},
      {"Alt+Q", SDL_SCANCODE_Q, SDLK_q, KMOD_LALT, {Key::Extended(16)}},
      {"Alt+P", SDL_SCANCODE_P, SDLK_p, KMOD_LALT, {Key::Extended(25)}},
      {"Alt+A", SDL_SCANCODE_A, SDLK_a, KMOD_LALT, {Key::Extended(30)}},
      {"Alt+L", SDL_SCANCODE_L, SDLK_l, KMOD_LALT, {Key::Extended(38)}},
      {"Alt+Z", SDL_SCANCODE_Z, SDLK_z, KMOD_LALT, {Key::Extended(44)}},
      {"Alt+X", SDL_SCANCODE_X, SDLK_x, KMOD_LALT, {Key::Extended(45)}},
      {"Alt+M", SDL_SCANCODE_M, SDLK_m, KMOD_LALT, {Key::Extended(50)}},
      {"Alt+1", SDL_SCANCODE_1, SDLK_1, KMOD_LALT, {Kind::kDropped}},
      {"Ctrl+Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL, {Key::CtrlBreak()}},
      {"Ctrl+ScrollLock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, KMOD_RCTRL, {Key::CtrlBreak()}},
      {"Pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_NONE, {Kind::kDropped}},
      {"Alt+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, {Kind::kToggleFullScreen}},
      {"AltGr+Enter", SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_RALT, {Kind::kToggleFullScreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last member of SDL_Keysym is unused, so 0 will do.
    const WindowKey key = TranslateKey(SDL_Keysym{c.scancode, c.sym, c.mod, 0});
    EXPECT_EQ(static_cast<int>(key.kind), static_cast<int>(c.expected.kind));
    // Checked for the kinds that carry no key as well: both sides must then describe the same key,
    // so a stray code beside kText or kDropped would show.
    EXPECT_EQ(DescribeKey(key.key), DescribeKey(c.expected.key));
  }
}

TEST(WindowKeysTest, TypesTextInputAsCodePage437) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> expected;
  };
  // Input is UTF-8, and each character that can be typed gives one key with its code page 437
  // number, so é is 130 and £ is 156. Whatever has no such code, or would land on a control code,
  // types nothing at all, not a substitute such as '?'.
  const Case cases[] = {
      {"a", {'a'}},
      {" ~", {' ', '~'}},
      {"\xC3\xA9", {130}},                     // é
      {"a\xC3\xA9\xC2\xA3", {'a', 130, 156}},  // aé£
      {"\xE2\x82\xAC", {}},                    // € has no code
      {"\xE2\x98\xBA", {}},                    // ☺ is code 1, a control code when typed
      {"\x7F", {}},
      {"\xC3", {}},  // cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordingSink sink;
    TypeTextInput(c.text, sink);
    std::vector<std::uint8_t> codes;
    for (const Key& typed : sink.typed) {
      EXPECT_EQ(typed.kind, Key::Kind::kChar);
      codes.push_back(typed.code);
    }
    EXPECT_EQ(codes, c.expected);
  }
}

// Sets an environment variable for as long as it lives.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string before setenv, which may overwrite or free the storage that getenv's
    // pointer refers to.
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    // A variable that was not set is removed again and not left empty, since programs can tell the
    // two apart.
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, perhaps after someone else had set a new
  // one.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(WindowDisplayTest, SdlsOwnDummyDisplayIsNoWindow) {
  // Must be set before the calls below, as SDL reads the variable when it picks its video driver.
  // The old value comes back when the test ends.
  const ScopedEnvironment dummy("SDL_VIDEODRIVER", "dummy");
  EXPECT_FALSE(WindowDisplayAvailable());
  std::string error;
  EXPECT_EQ(OpenWindowFrontEnd({.title = "window_test"}, error), nullptr);
  EXPECT_NE(error.find("window"), std::string::npos) << error;
  // The message must be a single line.
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Xdotool() puts this in a regular expression and FindWindow looks the window up by it, so keep it
// free of characters that are special there.
constexpr const char* kTitle = "window_test";

// A front end open on a private Xvfb server.
class WindowFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = test_support::XvfbDisplay::Start(error);
    // GTEST_SKIP returns from SetUp and GoogleTest then leaves out the test's body, so a machine
    // without Xvfb reports skips and not failures.
    if (!display_) GTEST_SKIP() << "no Xvfb: " << error;
    ASSERT_TRUE(WindowDisplayAvailable()) << "on Xvfb " << display_->name();
    front_end_ = OpenWindowFrontEnd({.title = kTitle, .filter = filter_}, error);
    ASSERT_TRUE(front_end_) << error;
    // Comes after the window is open, because just the libraries loaded at this moment are kept.
    KeepLibrariesLoaded();
  }

  // SDL unloads the GL driver when it shuts down, and LeakSanitizer then takes what the
  // driver's own globals still held for leaks. Keeping every library loaded that is
  // loaded now leaves those globals in place.
  static void KeepLibrariesLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
          // The main program is listed with an empty name and the kernel's vDSO without a path;
          // neither is a file that dlopen could find.
          if (info->dlpi_name && info->dlpi_name[0] == '/') {
            // RTLD_NOLOAD loads nothing new and merely finds the library again, RTLD_NODELETE then
            // marks it to stay, and RTLD_LAZY is there because dlopen demands either lazy or
            // immediate binding. The handle is not needed, as the mark outlasts it.
            dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
          }
          // Anything but 0 would end the walk at this library.
          return 0;
        },
        nullptr);
  }

  // Runs xdotool on the front end's window: `commands` follow "search for it".
  void Xdotool(const std::vector<std::string>& commands) {
    // --sync waits until a window matches, so a window that is still being mapped is no problem.
    // The pattern accepts the title alone or followed by a space and more text, but not a longer
    // word that begins with it. In `commands`, "%1" is the first window found.
    std::vector<std::string> arguments = {"xdotool", "search", "--sync", "--name",
                                          std::string("^") + kTitle + "( |$)"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    ASSERT_EQ(test_support::RunProgram(arguments, 30s), 0);
  }

  // Takes input until `done` holds or 20 s have passed.
  template <typename Done>
  void TakeInputUntil(RecordingSink& sink, Done done) {
    // Running out of time is not reported here, so callers must check afterwards that what they
    // waited for has come. `done` is asked before each wait, so nothing is taken if it holds from
    // the start.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      front_end_->WaitInput(sink, 50ms);
  }

  // Declared before the front end because members are destroyed in reverse order: the window has
  // to close while its X server is still running.
  std::unique_ptr<test_support::XvfbDisplay> display_;
  std::unique_ptr<pc::FrontEnd> front_end_;
  Filter filter_ = Filter::kSharp;  // the window opens with
};

ScreenSnapshot Mode13hSnapshot() {
  ScreenSnapshot screen;
  screen.mode = pc::kMode13h;
  screen.kind = ScreenKind::kGraphics;
  // The first two guns together hold all eight bits of i, so no two registers have the same colour
  // and a wrong index cannot pass for the right one.
  for (int i = 0; i < 256; ++i) {
    screen.palette[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                         static_cast<std::uint8_t>(63 - (i & 63))};
  }
  // Every column and row differs from its neighbours, so a pixel off by one shows.
  for (int y = 0; y < pc::kGraphicsHeight; ++y) {
    for (int x = 0; x < kGraphicsWidth; ++x) {
      // Wraps modulo 256. A step right adds 3 and a step down adds 17: the pixel at (100, 40) is
      // 300 + 680 = 980, which becomes 212.
      screen.pixels[y * kGraphicsWidth + x] = static_cast<std::uint8_t>(x * 3 + y * 17);
    }
  }
  return screen;
}

ScreenSnapshot TextSnapshot() {
  ScreenSnapshot screen;
  // Cells are pairs of bytes, character then attribute. The character goes up by one from cell to
  // cell and wraps after 255; the attribute is i * 7 modulo 256. Cell 2 has i = 4, so character 2
  // and attribute 28.
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = static_cast<std::uint8_t>(i / 2);
    screen.cells[i + 1] = static_cast<std::uint8_t>(i * 7);
  }
  return screen;
}

// The source pixels that may show at target pixel `target` of `target_size` in a nearest
// scaling of `source_size`: the one under its centre, and the one before when the centre
// falls exactly on their border (a GPU may round that either way; the CPU never does).
std::pair<int, int> Nearest(int target, int target_size, int source_size, bool ties) {
  // The centre rule in whole numbers, so that a tie is an exact remainder of 0. For 200 rows shown
  // in 500, target row 2 gives 5 * 200 / 1000 = 1 with nothing over: its centre lies on the
  // border, and rows 0 and 1 are both accepted.
  const long numerator = (2L * target + 1) * source_size, denominator = 2L * target_size;
  const int centre = static_cast<int>(numerator / denominator);
  // Without a tie both numbers are the same. The test for `centre > 0` keeps the earlier pixel
  // from becoming -1.
  return {ties && numerator % denominator == 0 && centre > 0 ? centre - 1 : centre, centre};
}

// How many pixels of `shown` differ from `picture` stretched into `place` (nearest, by
// pixel centres, `ties` either way) inside black bars; the first few are in `where`.
int CountMismatches(const RgbImage& shown, const RgbImage& picture, const PixelRect& place,
                    bool ties, std::string& where) {
  int mismatches = 0;
  std::ostringstream out;
  auto source = [&](int sx, int sy) {
    return &picture.rgb[(static_cast<std::size_t>(sy) * picture.width + sx) * 3];
  };
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint8_t* got = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
      // Relative to the picture's corner, so negative in the bars to the left and above; the range
      // check has to come before these are used as indices.
      const int px = x - place.x, py = y - place.y;
      bool ok = false;
      if (px >= 0 && px < place.width && py >= 0 && py < place.height) {
        const auto [x0, x1] = Nearest(px, place.width, picture.width, ties);
        const auto [y0, y1] = Nearest(py, place.height, picture.height, ties);
        // A tie may fall on both axes at once, which makes up to four source pixels acceptable.
        for (const int sx : {x0, x1}) {
          for (const int sy : {y0, y1}) ok = ok || std::equal(got, got + 3, source(sx, sy));
        }
      } else {
        ok = got[0] == 0 && got[1] == 0 && got[2] == 0;
      }
      // The count goes up for each bad pixel, but just the first five are written out, so a
      // picture that is wrong all over does not flood the message.
      if (!ok && mismatches++ < 5) out << " (" << x << "," << y << ")";
    }
  }
  where = out.str();
  return mismatches;
}

// The same for a sharp scaling, each channel within `tolerance` of what the CPU draws.
int CountSharpMismatches(const RgbImage& shown, const RgbImage& picture, const PixelRect& place,
                         int tolerance, std::string& where) {
  std::vector<std::uint32_t> scaled;
  // The CPU's scaling is the reference, so this checks how the window paints, not whether the
  // scaling itself is right.
  ScaleToXrgb(Filter::kSharp, picture, place.width, place.height, scaled);
  int mismatches = 0;
  std::ostringstream out;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      const std::uint8_t* got = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
      const int px = x - place.x, py = y - place.y;
      // Outside the picture 0 stays, which is the black of the bars; the same tolerance applies
      // there.
      std::uint32_t expected = 0;
      if (px >= 0 && px < place.width && py >= 0 && py < place.height) {
        expected = scaled[static_cast<std::size_t>(py) * place.width + px];
      }
      bool ok = true;
      for (int channel = 0; channel < 3; ++channel) {
        // Pixels are 0xRRGGBB: the shifts are 16, 8 and 0 for red, green and blue, in the order of
        // the bytes in `got`.
        const int want = static_cast<int>(expected >> (16 - 8 * channel)) & 0xFF;
        ok = ok && std::abs(got[channel] - want) <= tolerance;
      }
      if (!ok && mismatches++ < 5) out << " (" << x << "," << y << ")";
    }
  }
  where = out.str();
  return mismatches;
}

// `screen` with a block of pixels or cells changed, as a live picture changes.
ScreenSnapshot WithABlockChanged(ScreenSnapshot screen) {
  // `screen` is passed by value, so the caller's snapshot stays as it was. XOR with a value other
  // than 0 changes each byte it touches: 212 (0xD4) ^ 0x55 is 129 (0x81). In text mode just the
  // character bytes change and the attributes stay.
  if (screen.kind == ScreenKind::kGraphics) {
    for (int y = 40; y < 90; ++y) {
      for (int x = 100; x < 170; ++x) screen.pixels[y * kGraphicsWidth + x] ^= 0x55;
    }
  } else {
    for (int row = 5; row < 10; ++row) {
      for (int column = 20; column < 40; ++column) {
        screen.cells[2 * (row * kTextColumns + column)] ^= 0x21;
      }
    }
  }
  return screen;
}

// The picture tests run through both ways of painting: into the window's surface (X11's
// default) and through a renderer's texture (as with a GPU; OpenGL here).
// A painter (the window's surface, or a render driver) and a filter.
struct Painting {
  const char* painter;
  Filter filter;
};

// "surfaceNearest", "openglSharp", ...: the case's name in the test's name and in ctest -N.
std::string PaintingName(const Painting& painting) {
  // GoogleTest allows just letters, digits and underscores in the name of a parameterised case, so
  // the parts are joined without a separator.
  return std::string(painting.painter) + (painting.filter == Filter::kSharp ? "Sharp" : "Nearest");
}

// GoogleTest finds this by its name in the type's namespace. Without it a parameter would be
// printed as raw bytes, a pointer among them.
void PrintTo(const Painting& painting, std::ostream* out) {
  *out << PaintingName(painting);
}

class WindowPictureTest : public WindowFrontEndTest,
                          public ::testing::WithParamInterface<Painting> {
 protected:
  void SetUp() override {
    // Compared as a string_view, since == on two char pointers would compare addresses. For
    // "surface" the variable is left alone.
    if (std::string_view(GetParam().painter) != "surface") {
      render_driver_.emplace("SDL_RENDER_DRIVER", GetParam().painter);
    }
    filter_ = GetParam().filter;
    // Comes last because it opens the window: the render driver and the filter must both be set by
    // then.
    WindowFrontEndTest::SetUp();
  }
  // A driver was set just when painting goes through a renderer, and that is where a centre on a
  // border may round either way.
  bool ties() const { return render_driver_.has_value(); }
  // How far a renderer's own interpolation may round from the CPU's.
  int tolerance() const { return render_driver_ ? 3 : 0; }

  // Optional because "surface" needs none, and filled with emplace because a ScopedEnvironment
  // cannot be copied.
  std::optional<ScopedEnvironment> render_driver_;
};

TEST_P(WindowPictureTest, ShowsTheMachineScreenStretchedToFourByThree) {
  struct Case {
    const char* name;
    std::optional<ScreenSnapshot> before;  // shown first, so that only changes are drawn
    ScreenSnapshot screen;
    int width, height;  // 0: as the window opens
    PixelRect place;
  };
  // The order matters, as all the cases share one window: the two at the opening size must come
  // before the first that resizes it. Each case with a `before` shows that first, at the same
  // size, so that its second picture differs from it in a block alone.
  const Case cases[] = {
      {"mode 13h, opening size", std::nullopt, Mode13hSnapshot(), 0, 0, {0, 0, 960, 720}},
      {"mode 13h, a block changed",
       Mode13hSnapshot(),
       WithABlockChanged(Mode13hSnapshot()),
       0,
       0,
       {0, 0, 960, 720}},
      {"mode 13h, wide window", std::nullopt, Mode13hSnapshot(), 1000, 500, {167, 0, 666, 500}},
      {"mode 13h, a block changed in a wide window",
       Mode13hSnapshot(),
       WithABlockChanged(Mode13hSnapshot()),
       1000,
       500,
       {167, 0, 666, 500}},
      {"mode 13h, tall window", std::nullopt, Mode13hSnapshot(), 600, 700, {0, 125, 600, 450}},
      {"text mode, tall window", std::nullopt, TextSnapshot(), 600, 700, {0, 125, 600, 450}},
      {"text mode, cells changed",
       TextSnapshot(),
       WithABlockChanged(TextSnapshot()),
       600,
       700,
       {0, 125, 600, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.width ? c.width : 960, height = c.height ? c.height : 720;
    if (c.width) Xdotool({"windowsize", "%1", std::to_string(width), std::to_string(height)});
    RecordingSink sink;
    std::optional<RgbImage> shown;
    // A resize reaches the window some time after xdotool returns, so the picture is captured
    // again after each wait until its size is the one asked for. The last capture stays in `shown`
    // for the checks.
    auto shown_at_size = [&] {
      shown = front_end_->CaptureShown();
      return shown && shown->width == width && shown->height == height;
    };
    if (c.before) {
      front_end_->Present(*c.before);
      // The first picture must be up at the final size before the second is presented; otherwise
      // the second could be drawn whole because of the resize, and drawing by changes would go
      // untested.
      TakeInputUntil(sink, shown_at_size);
    }
    front_end_->Present(c.screen);
    TakeInputUntil(sink, shown_at_size);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, width);
    ASSERT_EQ(shown->height, height);
    std::string where;
    const int mismatches =
        GetParam().filter == Filter::kNearest
            ? CountMismatches(*shown, RenderScreen(c.screen), c.place, ties(), where)
            : CountSharpMismatches(*shown, RenderScreen(c.screen), c.place, tolerance(), where);
    EXPECT_EQ(mismatches, 0) << "first at" << where;
    // Resizing and repainting must not reach the program as keys.
    EXPECT_TRUE(sink.typed.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Painters, WindowPictureTest,
                         ::testing::Values(Painting{"surface", Filter::kNearest},
                                           Painting{"opengl", Filter::kNearest},
                                           Painting{"surface", Filter::kSharp},
                                           Painting{"opengl", Filter::kSharp}),
                         [](const auto& info) { return PaintingName(info.param); });

// Text mode at 1x with square pixels: a cell shows GNU Unifont's heart pixel for pixel.
TEST_F(WindowFrontEndTest, ShowsTextThroughTheTextFont) {
  // Closed first, because assignment alone would open the new window while the old one, with the
  // same title, was still there.
  front_end_.reset();
  std::string error;
  front_end_ = OpenWindowFrontEnd({.title = kTitle,
                                   .size = PixelSize{640, 400},
                                   .scaling = Scaling::kInteger,
                                   .aspect = Aspect::kSquare},
                                  error);
  ASSERT_TRUE(front_end_) << error;
  ScreenSnapshot screen;
  const int column = 10, row = 3;
  screen.cells[(row * kTextColumns + column) * 2] = 3;  // ♥
  // Bright white on black, so that the glyph's dots are 0xFF in all three channels.
  screen.cells[(row * kTextColumns + column) * 2 + 1] = 0x0F;
  front_end_->Present(screen);
  const auto shown = front_end_->CaptureShown();
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->width, 640);
  ASSERT_EQ(shown->height, 400);
  const char* const heart[] = {"........", "........", "........", "........",
                               "........", "..##.##.", ".#######", ".#######",
                               ".#######", ".#######", "..#####.", "...###..",
                               "....#...", "....#...", "........", "........"};
  std::string art;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::size_t at =
          ((static_cast<std::size_t>(row) * 16 + y) * shown->width + column * 8 + x) * 3;
      // Pure white alone counts as a dot, so a blended or shifted glyph gives another drawing.
      // Both are compared as text, and a failure shows the two shapes.
      art += shown->rgb[at] == 0xFF && shown->rgb[at + 1] == 0xFF && shown->rgb[at + 2] == 0xFF
                 ? '#'
                 : '.';
    }
    art += '\n';
  }
  std::string expected;
  for (const char* line : heart) expected += std::string(line) + "\n";
  EXPECT_EQ(art, expected);
}

TEST_F(WindowFrontEndTest, TypesKeysAsThePcReadsThem) {
  struct Case {
    const char* xdotool_key;
    std::vector<Key> expected;
  };
  // "Prior" is X's name for PgUp. alt+Return switches full screen and types nothing; the "5" after
  // it shows that keys still arrive once the window has switched.
  const Case cases[] = {
      {"a", {Key::Char('a')}},
      {"shift+b", {Key::Char('B')}},
      {"Return", {Key::Char(13)}},
      {"Escape", {Key::Char(27)}},
      {"F1", {Key::Extended(59)}},
      {"Up", {Key::Extended(72)}},
      {"ctrl+a", {Key::Char(1)}},
      {"alt+x", {Key::Extended(45)}},
      {"ctrl+Prior", {Key::Extended(132)}},
      {"ctrl+Pause", {Key::CtrlBreak()}},
      {"alt+Return", {}},
      {"5", {Key::Char('5')}},
  };
  // One xdotool call focuses the window and then sends all the keys, since keys go to the window
  // that has the focus; --delay leaves 20 ms between them.
  std::vector<std::string> commands = {"windowfocus", "--sync", "%1", "key", "--delay", "20"};
  std::vector<Key> expected;
  std::string names;
  for (const Case& c : cases) {
    commands.push_back(c.xdotool_key);
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    names += std::string(" ") + c.xdotool_key;
  }
  // F10 last marks the end of what was sent.
  const Key end_mark = Key::Extended(68);
  commands.push_back("F10");
  SCOPED_TRACE("sent" + names);
  Xdotool(commands);

  RecordingSink sink;
  TakeInputUntil(sink, [&] { return !sink.typed.empty() && sink.typed.back() == end_mark; });
  ASSERT_FALSE(sink.typed.empty());
  ASSERT_EQ(DescribeKey(sink.typed.back()), DescribeKey(end_mark));
  // The mark has been checked and is taken off, as `expected` does not hold it.
  sink.typed.pop_back();
  EXPECT_EQ(Describe(sink.typed), Describe(expected));
}

// Ctrl+F5 saves the picture as the window shows it into the current directory, a new
// file each time with a line on standard error; the programs never see the key.
TEST_F(WindowFrontEndTest, CtrlF5SavesThePictureAsShownAndTypesNothing) {
  namespace fs = std::filesystem;
  test_support::TempDir dir;
  const fs::path before = fs::current_path();
  // Set before the front end opens, as the pictures go to the current directory. It belongs to the
  // whole process, so it is put back as soon as the keys are in.
  fs::current_path(dir.path());
  front_end_.reset();
  std::string error;
  front_end_ = OpenWindowFrontEnd(
      {.title = kTitle, .program = "grabvga", .size = PixelSize{500, 400}}, error);
  ASSERT_TRUE(front_end_) << error;
  front_end_->Present(Mode13hSnapshot());
  // Taken before any key is sent, as the reference for the saved files. At 500x400 the picture
  // fills 500x375, so the black bars are part of what must be saved.
  const std::optional<RgbImage> shown = front_end_->CaptureShown();
  ASSERT_TRUE(shown);

  // Starts after the window is open, so that just what is said while the keys are handled gets
  // counted.
  testing::internal::CaptureStderr();
  Xdotool({"windowfocus", "--sync", "%1", "key", "--delay", "20", "ctrl+F5", "ctrl+F5", "F10"});
  const Key end_mark = Key::Extended(68);
  RecordingSink sink;
  // Keys are taken in order, so when F10 arrives both Ctrl+F5 have been dealt with.
  TakeInputUntil(sink, [&] { return !sink.typed.empty() && sink.typed.back() == end_mark; });
  const std::string said = testing::internal::GetCapturedStderr();
  fs::current_path(before);
  EXPECT_EQ(Describe(sink.typed), DescribeKey(end_mark));

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 2u) << said;
  for (const std::string& name : names) {
    // Two saves within one second share a time and the second gets "-2"; if the second has ticked
    // over it has a new time and no suffix. Both are right, and directory_iterator promises no
    // order, so one pattern serves for both names.
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(grabvga-\d{8}-\d{6}(-2)?\.png)"))) << name;
    const std::optional<RgbImage> saved = render::ReadPng(dir.path() / name);
    ASSERT_TRUE(saved) << name;
    EXPECT_EQ(saved->width, 500);
    EXPECT_EQ(saved->height, 400);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print two lists of 600000 bytes.
    EXPECT_TRUE(saved->rgb == shown->rgb) << name << " is not the picture shown";
  }
  // One line for each save and nothing else; the loop below then ties each file to its own line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  for (const std::string& name : names) {
    EXPECT_NE(said.find("grabvga: saved the window's picture as " + name + "\n"), std::string::npos)
        << said;
  }
}

TEST_F(WindowFrontEndTest, ACloseRequestTypesEscape) {
  std::string error;
  // A separate connection to the X server, so the request reaches the window from outside, as a
  // window manager's would.
  const auto x = test_support::XClient::Open(error);
  ASSERT_TRUE(x) << error;
  const auto window = test_support::FindWindow(kTitle, 30s);
  ASSERT_TRUE(window);
  ASSERT_TRUE(x->RequestClose(*window));

  RecordingSink sink;
  TakeInputUntil(sink, [&] { return !sink.typed.empty(); });
  // Character 27 is Escape, as in the key table above, and DescribeKey writes it as its number. A
  // close request thus reaches the program as a key, and it is the program that decides what to
  // do.
  EXPECT_EQ(Describe(sink.typed), "27");
}

}  // namespace
}  // namespace frontends
