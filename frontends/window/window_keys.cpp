#include "frontends/window/window_keys.h"

#include "render/cp437.h"
#include "render/utf8.h"

namespace frontends {

using pc::FunctionKey;
using pc::Key;

namespace {

using Kind = WindowKey::Kind;
using namespace pc::scan;

// The navigation keys: the grey block's, and the keypad's with Num Lock off.
struct HostNavigation {
  SDL_Scancode grey;
  SDL_Scancode keypad;
  std::uint8_t scan_code;
};
constexpr HostNavigation kNavigation[] = {
    {SDL_SCANCODE_HOME, SDL_SCANCODE_KP_7, kHome},
    {SDL_SCANCODE_UP, SDL_SCANCODE_KP_8, kUp},
    {SDL_SCANCODE_PAGEUP, SDL_SCANCODE_KP_9, kPgUp},
    {SDL_SCANCODE_LEFT, SDL_SCANCODE_KP_4, kLeft},
    {SDL_SCANCODE_RIGHT, SDL_SCANCODE_KP_6, kRight},
    {SDL_SCANCODE_END, SDL_SCANCODE_KP_1, kEnd},
    {SDL_SCANCODE_DOWN, SDL_SCANCODE_KP_2, kDown},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3, kPgDn},
    {SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, kIns},
    {SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_PERIOD, kDel},
};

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
  for (const HostNavigation& key : kNavigation) {
    if (scancode == key.grey || (scancode == key.keypad && !num_lock)) {
      return pc::NavigationKey(key.scan_code, ctrl);
    }
  }
  const bool letter = key.sym >= SDLK_a && key.sym <= SDLK_z;
  if (!alt && !ctrl) return Kind::kText;
  if (!letter) return Kind::kDropped;
  const char c = static_cast<char>('a' + (key.sym - SDLK_a));
  return alt ? pc::AltLetter(c) : pc::CtrlLetter(c);
}

void TypeTextInput(std::string_view text, pc::KeySink& keys) {
  while (!text.empty()) {
    const render::Utf8Char utf8 = render::DecodeUtf8(text);
    text.remove_prefix(utf8.length);
    if (utf8.status != render::Utf8Char::Status::kChar) continue;
    if (utf8.c >= 0x20 && utf8.c < 0x7F) {
      keys.Type(Key::Char(static_cast<std::uint8_t>(utf8.c)));
    } else if (utf8.c >= 0x80) {
      // Codes below 128 show symbols too (code 1 is ☺), but typed they are control codes.
      if (auto code = render::UnicodeToCp437(utf8.c); code && *code >= 128)
        keys.Type(Key::Char(*code));
    }
  }
}

}  // namespace frontends
