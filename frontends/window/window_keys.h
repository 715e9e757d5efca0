// What a key pressed in the window means to the PC. Keys with a PC code of their own
// (extended keys, Enter, Escape, Ctrl and Alt combinations) are read from key events;
// printable characters from SDL text input, so that the keyboard layout applies.
#pragma once

#include <SDL_keyboard.h>

#include <string_view>

#include "pc/front_end.h"

namespace frontends {

struct WindowKey {
  enum class Kind : std::uint8_t {
    kKey,               // `key` is typed
    kText,              // not typed from the key event: its text input, if any, types it
    kDropped,           // a combination the PC has no code for; its text input is dropped too
    kToggleFullScreen,  // Alt+Enter; not passed to the PC
  };
  Kind kind = Kind::kText;
  pc::Key key;

  constexpr WindowKey() = default;
  constexpr WindowKey(Kind kind) : kind(kind) {}
  constexpr WindowKey(pc::Key key) : kind(Kind::kKey), key(key) {}
  friend bool operator==(const WindowKey&, const WindowKey&) = default;
};

// The meaning of a key going down. Left Alt is Alt; right Alt is left to the layout
// (AltGr), as is Shift (except Shift+Tab).
WindowKey TranslateKey(const SDL_Keysym& key);

// Types the characters of UTF-8 `text` from text input: printable ASCII as itself, other
// characters as their code page 437 code (128..255) where they have one; the rest dropped.
void TypeTextInput(std::string_view text, pc::KeySink& keys);

}  // namespace frontends
