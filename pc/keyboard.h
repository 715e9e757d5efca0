// The keyboard sheet: the keys a PC program reads, their scan codes, and their names as
// the key script writes them. The key script, the terminal and the window all produce a
// Key; the machine's keyboard takes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// A key as the PC reads it.
struct Key {
  enum class Kind : std::uint8_t {
    kChar,       // `code` is its character code (Enter 13, Escape 27, Ctrl+letter 1..26, ...)
    kExtended,   // reads as 0, then `code`, its scan code
    kCtrlBreak,  // `code` is 0
  };
  Kind kind = Kind::kChar;
  std::uint8_t code = 0;

  static constexpr Key Char(std::uint8_t code) { return {Kind::kChar, code}; }
  static constexpr Key Extended(std::uint8_t scan_code) { return {Kind::kExtended, scan_code}; }
  static constexpr Key CtrlBreak() { return {Kind::kCtrlBreak, 0}; }
  friend bool operator==(const Key&, const Key&) = default;
};

// "27" for a character, "E72" for an extended key, "Break" for Ctrl+Break; for test
// messages.
std::string DescribeKey(const Key& key);

// PC scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t kShiftTab = 15;
inline constexpr std::uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr std::uint8_t kF10 = 68;
inline constexpr std::uint8_t kHome = 71;
inline constexpr std::uint8_t kUp = 72;
inline constexpr std::uint8_t kPgUp = 73;
inline constexpr std::uint8_t kLeft = 75;
inline constexpr std::uint8_t kRight = 77;
inline constexpr std::uint8_t kEnd = 79;
inline constexpr std::uint8_t kDown = 80;
inline constexpr std::uint8_t kPgDn = 81;
inline constexpr std::uint8_t kIns = 82;
inline constexpr std::uint8_t kDel = 83;
inline constexpr std::uint8_t kCtrlLeft = 115;
inline constexpr std::uint8_t kCtrlRight = 116;
inline constexpr std::uint8_t kCtrlEnd = 117;
inline constexpr std::uint8_t kCtrlPgDn = 118;
inline constexpr std::uint8_t kCtrlHome = 119;
inline constexpr std::uint8_t kCtrlPgUp = 132;
inline constexpr std::uint8_t kF11 = 133;
inline constexpr std::uint8_t kF12 = 134;

// The scan codes of the letter keys A..Z; Alt+letter reads as its letter key's.
inline constexpr std::array<std::uint8_t, 26> kLetters = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A..M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N..Z
};
}  // namespace scan

// The navigation keys that Ctrl changes on a PC: Home, End, PgUp, PgDn and the left and
// right arrows. Up, Down, Ins and Del read the same with Ctrl.
struct CtrlForm {
  std::uint8_t plain;  // scan codes
  std::uint8_t ctrl;
};
inline constexpr std::array kCtrlForms = {
    CtrlForm{scan::kHome, scan::kCtrlHome}, CtrlForm{scan::kEnd, scan::kCtrlEnd},
    CtrlForm{scan::kPgUp, scan::kCtrlPgUp}, CtrlForm{scan::kPgDn, scan::kCtrlPgDn},
    CtrlForm{scan::kLeft, scan::kCtrlLeft}, CtrlForm{scan::kRight, scan::kCtrlRight},
};

// The navigation key of scan code `scan_code` (Home, an arrow, Ins, ...), with Ctrl held
// or not. A front end maps its host's key onto the scan code; the PC's rule is here.
constexpr Key NavigationKey(std::uint8_t scan_code, bool ctrl) {
  if (ctrl) {
    for (const CtrlForm& form : kCtrlForms) {
      if (form.plain == scan_code) return Key::Extended(form.ctrl);
    }
  }
  return Key::Extended(scan_code);
}

// F`n`, n from 1 to 12.
constexpr Key FunctionKey(int n) {
  return Key::Extended(
      static_cast<std::uint8_t>(n <= 10 ? scan::kF1 - 1 + n : scan::kF11 - 11 + n));
}

constexpr bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Alt and `letter` (either case).
constexpr Key AltLetter(char letter) {
  const int index = letter >= 'a' ? letter - 'a' : letter - 'A';
  return Key::Extended(scan::kLetters[static_cast<std::size_t>(index)]);
}

// Ctrl and `letter` (either case): character codes 1..26.
constexpr Key CtrlLetter(char letter) {
  const int index = letter >= 'a' ? letter - 'a' : letter - 'A';
  return Key::Char(static_cast<std::uint8_t>(index + 1));
}

// The keys with a name of their own. Ctrl+A..Ctrl+Z and Alt+A..Alt+Z are named by
// KeyByName and KeyName from CtrlLetter and AltLetter.
struct NamedKey {
  std::string_view name;
  Key key;
};

inline constexpr std::array kNamedKeys = {
    NamedKey{"Esc", Key::Char(27)},
    NamedKey{"Enter", Key::Char(13)},
    NamedKey{"Backspace", Key::Char(8)},
    NamedKey{"Tab", Key::Char(9)},
    NamedKey{"Space", Key::Char(32)},
    NamedKey{"F1", FunctionKey(1)},
    NamedKey{"F2", FunctionKey(2)},
    NamedKey{"F3", FunctionKey(3)},
    NamedKey{"F4", FunctionKey(4)},
    NamedKey{"F5", FunctionKey(5)},
    NamedKey{"F6", FunctionKey(6)},
    NamedKey{"F7", FunctionKey(7)},
    NamedKey{"F8", FunctionKey(8)},
    NamedKey{"F9", FunctionKey(9)},
    NamedKey{"F10", FunctionKey(10)},
    NamedKey{"F11", FunctionKey(11)},
    NamedKey{"F12", FunctionKey(12)},
    NamedKey{"Home", Key::Extended(scan::kHome)},
    NamedKey{"Up", Key::Extended(scan::kUp)},
    NamedKey{"PgUp", Key::Extended(scan::kPgUp)},
    NamedKey{"Left", Key::Extended(scan::kLeft)},
    NamedKey{"Right", Key::Extended(scan::kRight)},
    NamedKey{"End", Key::Extended(scan::kEnd)},
    NamedKey{"Down", Key::Extended(scan::kDown)},
    NamedKey{"PgDn", Key::Extended(scan::kPgDn)},
    NamedKey{"Ins", Key::Extended(scan::kIns)},
    NamedKey{"Del", Key::Extended(scan::kDel)},
    NamedKey{"Ctrl+PgUp", Key::Extended(scan::kCtrlPgUp)},
    NamedKey{"Ctrl+PgDn", Key::Extended(scan::kCtrlPgDn)},
    NamedKey{"Ctrl+Left", Key::Extended(scan::kCtrlLeft)},
    NamedKey{"Ctrl+Right", Key::Extended(scan::kCtrlRight)},
    NamedKey{"Ctrl+Home", Key::Extended(scan::kCtrlHome)},
    NamedKey{"Ctrl+End", Key::Extended(scan::kCtrlEnd)},
    NamedKey{"Shift+Tab", Key::Extended(scan::kShiftTab)},
    NamedKey{"Ctrl+Break", Key::CtrlBreak()},
    NamedKey{"Ctrl+\\", Key::Char(28)},
    NamedKey{"Ctrl+]", Key::Char(29)},
    NamedKey{"Ctrl+^", Key::Char(30)},
    NamedKey{"Ctrl+_", Key::Char(31)},
};

// The key `name` names, in any case: a name of kNamedKeys, Ctrl+letter or Alt+letter.
std::optional<Key> KeyByName(std::string_view name);

// The name KeyByName reads back as `key`; nullopt for a key with no name (a printable
// character, an extended key the sheet does not name). A key with two names (Tab, Ctrl+I)
// gets the one of kNamedKeys.
std::optional<std::string> KeyName(const Key& key);

}  // namespace pc
