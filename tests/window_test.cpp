// The window front end: its 4:3 layout, the keys it types, and, on a private Xvfb
// server, the picture it shows and the keys xdotool sends it.
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "frontends/window/window_front_end.h"
#include "frontends/window/window_keys.h"
#include "frontends/window/window_layout.h"
#include "render/screen_render.h"
#include "tests/support/xvfb_display.h"

// libdbus keeps memory that SDL's use of it never frees.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace pc {
namespace {

using namespace std::chrono_literals;

class RecordingSink final : public KeySink {
 public:
  void Type(Key key) override { typed.push_back(key); }
  std::vector<Key> typed;
};

// "97 E59 Break", for messages.
std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) text += (text.empty() ? "" : " ") + DescribeKey(key);
  return text;
}

TEST(WindowLayoutTest, FitsTheLargestCentredFourByThree) {
  struct Case {
    int width, height;
    PixelRect expected;
  };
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
  const Case cases[] = {
      {{1280, 1024}, Aspect::kFourByThree, {960, 720}},    // 80 %: 1024x819
      {{1920, 1080}, Aspect::kFourByThree, {960, 720}},    // 1536x864
      {{2560, 1440}, Aspect::kFourByThree, {1280, 960}},   // 2048x1152
      {{3840, 2160}, Aspect::kFourByThree, {2240, 1680}},  // 3072x1728
      {{1920, 1080}, Aspect::kSquare, {1280, 800}},        // 320x200 fits 4 times
      {{640, 480}, Aspect::kFourByThree, {320, 240}},      // at least 1x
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
    const WindowKey key = TranslateKey(SDL_Keysym{c.scancode, c.sym, c.mod, 0});
    EXPECT_EQ(static_cast<int>(key.kind), static_cast<int>(c.expected.kind));
    EXPECT_EQ(DescribeKey(key.key), DescribeKey(c.expected.key));
  }
}

TEST(WindowKeysTest, TypesTextInputAsCodePage437) {
  struct Case {
    const char* text;
    std::vector<std::uint8_t> expected;
  };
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
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnvironment() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

TEST(WindowDisplayTest, SdlsOwnDummyDisplayIsNoWindow) {
  const ScopedEnvironment dummy("SDL_VIDEODRIVER", "dummy");
  EXPECT_FALSE(WindowDisplayAvailable());
  std::string error;
  EXPECT_EQ(OpenWindowFrontEnd({.title = "window_test"}, error), nullptr);
  EXPECT_NE(error.find("window"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

constexpr const char* kTitle = "window_test";

// A front end open on a private Xvfb server.
class WindowFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    display_ = test::XvfbDisplay::Start(error);
    if (!display_) GTEST_SKIP() << "no Xvfb: " << error;
    ASSERT_TRUE(WindowDisplayAvailable()) << "on Xvfb " << display_->name();
    front_end_ = OpenWindowFrontEnd({.title = kTitle}, error);
    ASSERT_TRUE(front_end_) << error;
    KeepLibrariesLoaded();
  }

  // SDL unloads the GL driver when it shuts down, and LeakSanitizer then takes what the
  // driver's own globals still held for leaks. Keeping every library loaded that is
  // loaded now leaves those globals in place.
  static void KeepLibrariesLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
          if (info->dlpi_name && info->dlpi_name[0] == '/') {
            dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
          }
          return 0;
        },
        nullptr);
  }

  // Runs xdotool on the front end's window: `commands` follow "search for it".
  void Xdotool(const std::vector<std::string>& commands) {
    std::vector<std::string> arguments = {"xdotool", "search", "--sync", "--name",
                                          std::string("^") + kTitle + "$"};
    arguments.insert(arguments.end(), commands.begin(), commands.end());
    ASSERT_EQ(test::RunProgram(arguments, 30s), 0);
  }

  // Takes input until `done` holds or 20 s have passed.
  template <typename Done>
  void TakeInputUntil(RecordingSink& sink, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done() && std::chrono::steady_clock::now() < deadline)
      front_end_->WaitInput(sink, 50ms);
  }

  std::unique_ptr<test::XvfbDisplay> display_;
  std::unique_ptr<FrontEnd> front_end_;
};

ScreenSnapshot Mode13hSnapshot() {
  ScreenSnapshot screen;
  screen.mode = kMode13h;
  screen.kind = ScreenKind::kGraphics;
  for (int i = 0; i < 256; ++i) {
    screen.palette[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                         static_cast<std::uint8_t>(63 - (i & 63))};
  }
  // Every column and row differs from its neighbours, so a pixel off by one shows.
  for (int y = 0; y < kGraphicsHeight; ++y) {
    for (int x = 0; x < kGraphicsWidth; ++x) {
      screen.pixels[y * kGraphicsWidth + x] = static_cast<std::uint8_t>(x * 3 + y * 17);
    }
  }
  return screen;
}

ScreenSnapshot TextSnapshot() {
  ScreenSnapshot screen;
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = static_cast<std::uint8_t>(i / 2);
    screen.cells[i + 1] = static_cast<std::uint8_t>(i * 7);
  }
  return screen;
}

// How many pixels of `shown` differ from `picture` stretched into `place` (nearest, by
// pixel centres) inside black bars; the first few are described in `where`.
int CountMismatches(const RgbImage& shown, const RgbImage& picture, const PixelRect& place,
                    std::string& where) {
  int mismatches = 0;
  std::ostringstream out;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      std::uint8_t expected[3] = {0, 0, 0};
      const int px = x - place.x, py = y - place.y;
      if (px >= 0 && px < place.width && py >= 0 && py < place.height) {
        const int sx = static_cast<int>((px + 0.5) * picture.width / place.width);
        const int sy = static_cast<int>((py + 0.5) * picture.height / place.height);
        for (int k = 0; k < 3; ++k) {
          expected[k] = picture.rgb[(static_cast<std::size_t>(sy) * picture.width + sx) * 3 + k];
        }
      }
      const std::uint8_t* got = &shown.rgb[(static_cast<std::size_t>(y) * shown.width + x) * 3];
      if (got[0] != expected[0] || got[1] != expected[1] || got[2] != expected[2]) {
        if (mismatches++ < 5) out << " (" << x << "," << y << ")";
      }
    }
  }
  where = out.str();
  return mismatches;
}

TEST_F(WindowFrontEndTest, ShowsTheMachineScreenStretchedToFourByThree) {
  struct Case {
    const char* name;
    ScreenSnapshot screen;
    int width, height;  // 0: as the window opens
    PixelRect place;
  };
  const Case cases[] = {
      {"mode 13h, opening size", Mode13hSnapshot(), 0, 0, {0, 0, 960, 720}},
      {"mode 13h, wide window", Mode13hSnapshot(), 1000, 500, {167, 0, 666, 500}},
      {"mode 13h, tall window", Mode13hSnapshot(), 600, 700, {0, 125, 600, 450}},
      {"text mode, tall window", TextSnapshot(), 600, 700, {0, 125, 600, 450}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int width = c.width ? c.width : 960, height = c.height ? c.height : 720;
    if (c.width) Xdotool({"windowsize", "%1", std::to_string(width), std::to_string(height)});
    front_end_->Present(c.screen);
    RecordingSink sink;
    std::optional<RgbImage> shown;
    TakeInputUntil(sink, [&] {
      shown = front_end_->CaptureShown();
      return shown && shown->width == width && shown->height == height;
    });
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width, width);
    ASSERT_EQ(shown->height, height);
    std::string where;
    EXPECT_EQ(CountMismatches(*shown, RenderScreen(c.screen), c.place, where), 0)
        << "first at" << where;
    EXPECT_TRUE(sink.typed.empty());
  }
}

// Text mode at 1x with square pixels: a cell shows GNU Unifont's heart pixel for pixel.
TEST_F(WindowFrontEndTest, ShowsTextThroughTheTextFont) {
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
  sink.typed.pop_back();
  EXPECT_EQ(Describe(sink.typed), Describe(expected));
}

TEST_F(WindowFrontEndTest, ACloseRequestTypesEscape) {
  SDL_Window* window = nullptr;
  for (Uint32 id = 1; id < 1000 && !window; ++id) window = SDL_GetWindowFromID(id);
  ASSERT_NE(window, nullptr);
  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(window);
  ASSERT_EQ(SDL_PushEvent(&close), 1);

  RecordingSink sink;
  front_end_->PollInput(sink);
  EXPECT_EQ(Describe(sink.typed), "27");
}

}  // namespace
}  // namespace pc
