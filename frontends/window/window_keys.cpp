#include "frontends/window/window_keys.h"

#include <optional>

#include "render/cp437.h"
#include "render/utf8.h"

namespace pc {
namespace {

using Kind = WindowKey::Kind;
using namespace scan;

// Navigation keys, from the grey block or from the keypad with Num Lock off.
std::optional<WindowKey> NavigationKey(SDL_Scancode scancode, bool ctrl) {
  switch (scancode) {
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7:
      return Key::Extended(ctrl ? kCtrlHome : kHome);
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8:
      return Key::Extended(kUp);
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9:
      return Key::Extended(ctrl ? kCtrlPgUp : kPgUp);
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      return Key::Extended(ctrl ? kCtrlLeft : kLeft);
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      return Key::Extended(ctrl ? kCtrlRight : kRight);
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1:
      return Key::Extended(ctrl ? kCtrlEnd : kEnd);
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
      return Key::Extended(kDown);
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3:
      return Key::Extended(ctrl ? kCtrlPgDn : kPgDn);
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0:
      return Key::Extended(kIns);
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
      return Key::Extended(kDel);
    default:
      return std::nullopt;
  }
}

bool IsKeypad(SDL_Scancode scancode) {
  return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD;
}

}  // namespace

WindowKey TranslateKey(const SDL_Keysym& key) {
  const bool ctrl = (key.mod & KMOD_CTRL) != 0;
  const bool alt = (key.mod & KMOD_LALT) != 0;
  const bool any_alt = (key.mod & KMOD_ALT) != 0;
  const bool shift = (key.mod & KMOD_SHIFT) != 0;
  const bool num_lock = (key.mod & KMOD_NUM) != 0;
  const SDL_Scancode scancode = key.scancode;

  switch (scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER:
      return any_alt ? WindowKey(Kind::kToggleFullScreen) : WindowKey(Key::Char(13));
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:
      return ctrl ? WindowKey(Key::CtrlBreak()) : WindowKey(Kind::kDropped);
    case SDL_SCANCODE_ESCAPE:
      return Key::Char(27);
    case SDL_SCANCODE_BACKSPACE:
      return Key::Char(8);
    case SDL_SCANCODE_TAB:
      return shift ? Key::Extended(kShiftTab) : Key::Char(9);
    case SDL_SCANCODE_F11:
      return FunctionKey(11);
    case SDL_SCANCODE_F12:
      return FunctionKey(12);
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return FunctionKey(1 + (scancode - SDL_SCANCODE_F1));
  }
  if (!IsKeypad(scancode) || !num_lock) {
    if (auto navigation = NavigationKey(scancode, ctrl)) return *navigation;
  }
  const bool letter = key.sym >= SDLK_a && key.sym <= SDLK_z;
  if (!alt && !ctrl) return Kind::kText;
  if (!letter) return Kind::kDropped;
  const char c = static_cast<char>('a' + (key.sym - SDLK_a));
  return alt ? AltLetter(c) : CtrlLetter(c);
}

void TypeTextInput(std::string_view text, KeySink& keys) {
  while (!text.empty()) {
    const Utf8Char utf8 = DecodeUtf8(text);
    text.remove_prefix(utf8.length);
    if (utf8.status != Utf8Char::Status::kChar) continue;
    if (utf8.c >= 0x20 && utf8.c < 0x7F) {
      keys.Type(Key::Char(static_cast<std::uint8_t>(utf8.c)));
    } else if (utf8.c >= 0x80) {
      // Codes below 128 show symbols too (code 1 is ☺), but typed they are control codes.
      if (auto code = UnicodeToCp437(utf8.c); code && *code >= 128) keys.Type(Key::Char(*code));
    }
  }
}

}  // namespace pc
