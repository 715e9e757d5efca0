// The keyboard sheet (pc/keyboard.h): every key name reads back as itself, and the key
// script, the terminal and the window type the same Key for the same key.
#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "frontends/terminal/private/terminal_keys.h"
#include "frontends/window/window_keys.h"
#include "machine/key_script.h"
#include "pc/keyboard.h"

namespace pc {

using frontends::WindowKey;

// For gtest's messages.
void PrintTo(const Key& key, std::ostream* out) {
  *out << DescribeKey(key);
}

namespace {

std::string Describe(const std::vector<Key>& keys) {
  std::string text;
  for (const Key& key : keys) text += (text.empty() ? "" : " ") + DescribeKey(key);
  return text;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The key script's reading of `name` alone: its key, or nullopt when it is no key.
std::optional<Key> ScriptKey(const std::string& name) {
  const auto parsed = machine::ParseKeyScript(name);
  const auto* script = std::get_if<machine::KeyScript>(&parsed);
  if (!script || script->size() != 1 || (*script)[0].kind != machine::KeyToken::Kind::kKey) {
    return std::nullopt;
  }
  return (*script)[0].key;
}

TEST(Keyboard, EveryNamedKeyReadsBackByItsName) {
  std::set<std::string> names;
  std::set<std::string> keys;
  for (const NamedKey& named : kNamedKeys) {
    const std::string name(named.name);
    SCOPED_TRACE(name);
    EXPECT_TRUE(names.insert(Lower(name)).second) << "named twice";
    EXPECT_TRUE(keys.insert(DescribeKey(named.key)).second) << "a key with two names";
    ASSERT_TRUE(KeyByName(name));
    EXPECT_EQ(DescribeKey(*KeyByName(name)), DescribeKey(named.key));
    ASSERT_TRUE(KeyByName(Lower(name)));
    EXPECT_EQ(DescribeKey(*KeyByName(Lower(name))), DescribeKey(named.key));
    EXPECT_EQ(KeyName(named.key), name);
    const auto script_key = ScriptKey(name);
    ASSERT_TRUE(script_key);
    EXPECT_EQ(DescribeKey(*script_key), DescribeKey(named.key));
    machine::KeyToken token;
    token.key = named.key;
    EXPECT_EQ(machine::KeyTokenName(token), name);
  }
}

TEST(Keyboard, CtrlAndAltLettersReadBack) {
  std::set<int> alt_scan_codes;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string ctrl = std::string("Ctrl+") + letter;
    const std::string alt = std::string("Alt+") + letter;
    SCOPED_TRACE(alt);
    EXPECT_EQ(CtrlLetter(letter), Key::Char(static_cast<std::uint8_t>(letter - 'A' + 1)));
    EXPECT_EQ(KeyByName(Lower(ctrl)), CtrlLetter(letter));
    EXPECT_EQ(KeyByName(Lower(alt)), AltLetter(letter));
    EXPECT_EQ(AltLetter(letter), AltLetter(static_cast<char>(std::tolower(letter))));
    // Ctrl+H, Ctrl+I and Ctrl+M are Backspace, Tab and Enter by name; the key is the same.
    EXPECT_EQ(KeyByName(*KeyName(CtrlLetter(letter))), CtrlLetter(letter));
    EXPECT_EQ(KeyName(AltLetter(letter)), alt);
    EXPECT_TRUE(alt_scan_codes.insert(AltLetter(letter).code).second) << "scan code twice";
  }
}

// The PC's navigation keys with Ctrl, by the codes the BIOS gives: only Home, End, PgUp,
// PgDn and the left and right arrows change.
TEST(Keyboard, CtrlChangesTheNavigationKeysAsAPcDoes) {
  const struct {
    std::uint8_t plain, ctrl;
  } keys[] = {{71, 119}, {79, 117}, {73, 132}, {81, 118}, {75, 115},
              {77, 116}, {72, 72},  {80, 80},  {82, 82},  {83, 83}};
  for (const auto& key : keys) {
    SCOPED_TRACE(int{key.plain});
    EXPECT_EQ(NavigationKey(key.plain, false), Key::Extended(key.plain));
    EXPECT_EQ(NavigationKey(key.plain, true), Key::Extended(key.ctrl));
  }
}

// One key as the three who type it see it: the key script's name, the bytes a terminal
// sends, and the key event (and its text input) in the window.
struct SameKey {
  std::string name;
  std::optional<std::string> terminal;  // nullopt: the terminal sends no bytes for it
  std::optional<SDL_Keysym> window;     // nullopt: the window has no key event for it
  std::string window_text = {};         // the text input of a key the window types as text
};

SDL_Keysym Sym(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return SDL_Keysym{scancode, sym, mod, 0};
}

std::vector<SameKey> SameKeys() {
  std::vector<SameKey> keys = {
      {"Esc", "\x1b", Sym(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)},
      {"Enter", "\r", Sym(SDL_SCANCODE_RETURN, SDLK_RETURN)},
      {"Backspace", "\x7f", Sym(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)},
      {"Tab", "\t", Sym(SDL_SCANCODE_TAB, SDLK_TAB)},
      {"Space", " ", Sym(SDL_SCANCODE_SPACE, SDLK_SPACE), " "},
      {"F1", "\x1bOP", Sym(SDL_SCANCODE_F1, SDLK_F1)},
      {"F2", "\x1bOQ", Sym(SDL_SCANCODE_F2, SDLK_F2)},
      {"F3", "\x1bOR", Sym(SDL_SCANCODE_F3, SDLK_F3)},
      {"F4", "\x1bOS", Sym(SDL_SCANCODE_F4, SDLK_F4)},
      {"F5", "\x1b[15~", Sym(SDL_SCANCODE_F5, SDLK_F5)},
      {"F6", "\x1b[17~", Sym(SDL_SCANCODE_F6, SDLK_F6)},
      {"F7", "\x1b[18~", Sym(SDL_SCANCODE_F7, SDLK_F7)},
      {"F8", "\x1b[19~", Sym(SDL_SCANCODE_F8, SDLK_F8)},
      {"F9", "\x1b[20~", Sym(SDL_SCANCODE_F9, SDLK_F9)},
      {"F10", "\x1b[21~", Sym(SDL_SCANCODE_F10, SDLK_F10)},
      {"F11", "\x1b[23~", Sym(SDL_SCANCODE_F11, SDLK_F11)},
      {"F12", "\x1b[24~", Sym(SDL_SCANCODE_F12, SDLK_F12)},
      {"Home", "\x1b[H", Sym(SDL_SCANCODE_HOME, SDLK_HOME)},
      {"Up", "\x1b[A", Sym(SDL_SCANCODE_UP, SDLK_UP)},
      {"PgUp", "\x1b[5~", Sym(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)},
      {"Left", "\x1b[D", Sym(SDL_SCANCODE_LEFT, SDLK_LEFT)},
      {"Right", "\x1b[C", Sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT)},
      {"End", "\x1b[F", Sym(SDL_SCANCODE_END, SDLK_END)},
      {"Down", "\x1b[B", Sym(SDL_SCANCODE_DOWN, SDLK_DOWN)},
      {"PgDn", "\x1b[6~", Sym(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)},
      {"Ins", "\x1b[2~", Sym(SDL_SCANCODE_INSERT, SDLK_INSERT)},
      {"Del", "\x1b[3~", Sym(SDL_SCANCODE_DELETE, SDLK_DELETE)},
      {"Ctrl+PgUp", "\x1b[5;5~", Sym(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, KMOD_LCTRL)},
      {"Ctrl+PgDn", "\x1b[6;5~", Sym(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, KMOD_LCTRL)},
      {"Ctrl+Left", "\x1b[1;5D", Sym(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)},
      {"Ctrl+Right", "\x1b[1;5C", Sym(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_RCTRL)},
      // The keypad's Home and End, with Num Lock off.
      {"Ctrl+Home", "\x1b[1;5H", Sym(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_LCTRL)},
      {"Ctrl+End", "\x1b[4;5~", Sym(SDL_SCANCODE_END, SDLK_END, KMOD_LCTRL)},
      {"Shift+Tab", "\x1b[Z", Sym(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT)},
      // The terminal's Ctrl+C arrives as a signal, not as bytes.
      {"Ctrl+Break", std::nullopt, Sym(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL)},
      // The window drops Ctrl with anything but a letter.
      {"Ctrl+\\", "\x1c", std::nullopt},
      {"Ctrl+]", "\x1d", std::nullopt},
      {"Ctrl+^", "\x1e", std::nullopt},
      {"Ctrl+_", "\x1f", std::nullopt},
  };
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('A' + i);
    const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i);
    const auto sym = static_cast<SDL_Keycode>(SDLK_a + i);
    // Ctrl+J is LF, which the terminal takes as Enter.
    keys.push_back({std::string("Ctrl+") + letter,
                    letter == 'J' ? std::nullopt : std::optional(std::string(1, letter & 0x1F)),
                    Sym(scancode, sym, KMOD_LCTRL)});
    keys.push_back({std::string("Alt+") + letter,
                    std::string("\x1b") + static_cast<char>(letter + 32),
                    Sym(scancode, sym, KMOD_LALT)});
  }
  return keys;
}

std::string TerminalKeys(const std::string& bytes) {
  frontends::KeyDecoder decoder;
  std::vector<Key> keys;
  decoder.Feed(bytes, keys);
  decoder.Flush(keys);  // the Escape wait runs out (Esc, and Alt+O, need it)
  return Describe(keys);
}

class Recorder final : public KeySink {
 public:
  void Type(Key key) override { keys.push_back(key); }
  std::vector<Key> keys;
};

std::string WindowKeys(const SDL_Keysym& event, const std::string& text) {
  const WindowKey key = frontends::TranslateKey(event);
  if (key.kind == WindowKey::Kind::kKey) return DescribeKey(key.key);
  if (key.kind != WindowKey::Kind::kText) return "not typed";
  Recorder recorder;
  frontends::TypeTextInput(text, recorder);
  return Describe(recorder.keys);
}

TEST(Keyboard, TheScriptTheTerminalAndTheWindowTypeTheSameKey) {
  const std::vector<SameKey> same_keys = SameKeys();
  std::set<std::string> covered;
  for (const SameKey& same : same_keys) {
    SCOPED_TRACE(same.name);
    covered.insert(same.name);
    const auto key = ScriptKey(same.name);
    ASSERT_TRUE(key) << "the key script cannot read it";
    if (same.terminal) {
      EXPECT_EQ(TerminalKeys(*same.terminal), DescribeKey(*key)) << "terminal";
    }
    if (same.window) {
      EXPECT_EQ(WindowKeys(*same.window, same.window_text), DescribeKey(*key)) << "window";
    }
  }
  for (const NamedKey& named : kNamedKeys) {
    EXPECT_TRUE(covered.contains(std::string(named.name)))
        << named.name << ": a named key needs its row here";
  }
}

}  // namespace
}  // namespace pc
