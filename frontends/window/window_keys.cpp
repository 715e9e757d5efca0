#include "frontends/window/window_keys.h"

#include <array>
#include <optional>

#include "render/cp437.h"

namespace pc {
namespace {

using Kind = WindowKey::Kind;

constexpr WindowKey Extended(std::uint8_t scan_code) {
  return {Kind::kExtended, scan_code};
}
constexpr WindowKey Char(std::uint8_t code) {
  return {Kind::kChar, code};
}

// PC scan codes of the letter keys, 'a' to 'z'.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};

// Navigation keys, from the grey block or from the keypad with Num Lock off.
std::optional<WindowKey> NavigationKey(SDL_Scancode scancode, bool ctrl) {
  switch (scancode) {
    case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_KP_7:
      return Extended(ctrl ? 119 : 71);
    case SDL_SCANCODE_UP:
    case SDL_SCANCODE_KP_8:
      return Extended(72);
    case SDL_SCANCODE_PAGEUP:
    case SDL_SCANCODE_KP_9:
      return Extended(ctrl ? 132 : 73);
    case SDL_SCANCODE_LEFT:
    case SDL_SCANCODE_KP_4:
      return Extended(ctrl ? 115 : 75);
    case SDL_SCANCODE_RIGHT:
    case SDL_SCANCODE_KP_6:
      return Extended(ctrl ? 116 : 77);
    case SDL_SCANCODE_END:
    case SDL_SCANCODE_KP_1:
      return Extended(ctrl ? 117 : 79);
    case SDL_SCANCODE_DOWN:
    case SDL_SCANCODE_KP_2:
      return Extended(80);
    case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_KP_3:
      return Extended(ctrl ? 118 : 81);
    case SDL_SCANCODE_INSERT:
    case SDL_SCANCODE_KP_0:
      return Extended(82);
    case SDL_SCANCODE_DELETE:
    case SDL_SCANCODE_KP_PERIOD:
      return Extended(83);
    default:
      return std::nullopt;
  }
}

bool IsKeypad(SDL_Scancode scancode) {
  return scancode >= SDL_SCANCODE_KP_DIVIDE && scancode <= SDL_SCANCODE_KP_PERIOD;
}

// The code page 437 code (128..255) that shows `character`, if any.
std::optional<std::uint8_t> Cp437Code(char32_t character) {
  for (int code = 128; code < 256; ++code) {
    if (Cp437ToUnicode(static_cast<std::uint8_t>(code)) == character) {
      return static_cast<std::uint8_t>(code);
    }
  }
  return std::nullopt;
}

// Decodes the UTF-8 sequence at the front of `text` and advances past it; U+FFFD for a
// malformed one.
char32_t NextCodePoint(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  int length = lead < 0x80           ? 1
               : (lead >> 5) == 0x6  ? 2
               : (lead >> 4) == 0xE  ? 3
               : (lead >> 3) == 0x1E ? 4
                                     : 0;
  if (length == 0 || static_cast<std::size_t>(length) > text.size()) {
    text.remove_prefix(1);
    return U'\uFFFD';
  }
  char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) {
      text.remove_prefix(i);
      return U'\uFFFD';
    }
    code_point = code_point << 6 | (next & 0x3F);
  }
  text.remove_prefix(length);
  return code_point;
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
      return any_alt ? WindowKey{Kind::kToggleFullScreen} : Char(13);
    case SDL_SCANCODE_PAUSE:
    case SDL_SCANCODE_SCROLLLOCK:
      return ctrl ? WindowKey{Kind::kCtrlBreak} : WindowKey{Kind::kDropped};
    case SDL_SCANCODE_ESCAPE:
      return Char(27);
    case SDL_SCANCODE_BACKSPACE:
      return Char(8);
    case SDL_SCANCODE_TAB:
      return shift ? Extended(15) : Char(9);
    case SDL_SCANCODE_F11:
      return Extended(133);
    case SDL_SCANCODE_F12:
      return Extended(134);
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return Extended(static_cast<std::uint8_t>(59 + (scancode - SDL_SCANCODE_F1)));
  }
  if (!IsKeypad(scancode) || !num_lock) {
    if (auto navigation = NavigationKey(scancode, ctrl)) return *navigation;
  }
  const bool letter = key.sym >= SDLK_a && key.sym <= SDLK_z;
  if (alt) return letter ? Extended(kLetterScanCodes[key.sym - SDLK_a]) : WindowKey{Kind::kDropped};
  if (ctrl)
    return letter ? Char(static_cast<std::uint8_t>(key.sym - SDLK_a + 1))
                  : WindowKey{Kind::kDropped};
  return {};
}

void TypeTextInput(std::string_view text, KeySink& keys) {
  while (!text.empty()) {
    const char32_t character = NextCodePoint(text);
    if (character >= 0x20 && character < 0x7F) {
      keys.TypeChar(static_cast<std::uint8_t>(character));
    } else if (character >= 0x80) {
      if (auto code = Cp437Code(character)) keys.TypeChar(*code);
    }
  }
}

}  // namespace pc
