// Key decoding for the terminal front end. A sequence is decoded once all its
// bytes are held; anything unknown is dropped whole rather than typed as
// stray characters.
#include "frontends/terminal/terminal_keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "render/cp437.h"

namespace pc {
namespace {

constexpr char kEsc = '\x1b';
// A CSI sequence longer than this is junk, not a key.
constexpr std::size_t kMaxSequence = 16;

// PC scan codes of the extended keys.
enum Scan : std::uint8_t {
  kShiftTab = 15,
  kF1 = 59,
  kF6 = 64,
  kHome = 71,
  kUp = 72,
  kPgUp = 73,
  kLeft = 75,
  kRight = 77,
  kEnd = 79,
  kDown = 80,
  kPgDn = 81,
  kIns = 82,
  kDel = 83,
  kCtrlLeft = 115,
  kCtrlRight = 116,
  kCtrlEnd = 117,
  kCtrlPgDn = 118,
  kCtrlHome = 119,
  kCtrlPgUp = 132,
  kF11 = 133,
  kF12 = 134,
};

PcKey Char(std::uint8_t code) {
  return {false, code};
}
PcKey Extended(std::uint8_t scan) {
  return {true, scan};
}

// The scan code of the letter keys, 'a'..'z', for Alt+letter.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

PcKey AltLetter(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return Extended(kLetterScan[static_cast<std::size_t>(lower - 'a')]);
}

// A navigation key, with its Ctrl form where the PC has one.
PcKey Navigation(std::uint8_t scan, bool ctrl) {
  if (ctrl) {
    switch (scan) {
      case kLeft:
        return Extended(kCtrlLeft);
      case kRight:
        return Extended(kCtrlRight);
      case kHome:
        return Extended(kCtrlHome);
      case kEnd:
        return Extended(kCtrlEnd);
      case kPgUp:
        return Extended(kCtrlPgUp);
      case kPgDn:
        return Extended(kCtrlPgDn);
      default:
        break;
    }
  }
  return Extended(scan);
}

// The key a final letter stands for in ESC [ ... letter and ESC O letter.
std::optional<std::uint8_t> LetterKey(char final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return kF1;
    case 'Q':
      return kF1 + 1;
    case 'R':
      return kF1 + 2;
    case 'S':
      return kF1 + 3;
    default:
      return std::nullopt;
  }
}

// The key of ESC [ number ~ (VT220 and xterm).
std::optional<std::uint8_t> TildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kIns;
    case 3:
      return kDel;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPgUp;
    case 6:
      return kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return kF1 + (number - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return kF6 + (number - 17);
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return std::nullopt;
  }
}

// ESC [ params final. The second parameter is xterm's modifier, 1 + (Shift 1, Alt 2, Ctrl 4);
// rxvt marks Ctrl with the final '^' instead of '~'.
std::optional<PcKey> DecodeCsi(std::string_view params, char final) {
  std::array<int, 2> numbers = {0, 0};
  std::size_t index = 0;
  for (const char c : params) {
    if (c == ';') {
      if (++index == numbers.size()) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      numbers[index] = std::min(numbers[index] * 10 + (c - '0'), 1000);
    } else {
      return std::nullopt;  // private or intermediate bytes: not a key
    }
  }
  const int modifier = numbers[1] > 0 ? numbers[1] - 1 : 0;
  const bool ctrl = (modifier & 4) != 0 || final == '^';
  if (final == '~' || final == '^') {
    const auto scan = TildeKey(numbers[0]);
    return scan ? std::optional(Navigation(*scan, ctrl)) : std::nullopt;
  }
  if (final == 'Z') return Extended(kShiftTab);
  const auto scan = LetterKey(final);
  return scan ? std::optional(Navigation(*scan, ctrl)) : std::nullopt;
}

// ESC O final (application cursor keys, VT100 F1..F4); rxvt sends Ctrl+arrows as a..d.
std::optional<PcKey> DecodeSs3(char final) {
  if (final >= 'a' && final <= 'd') {
    const auto scan = LetterKey(static_cast<char>(final - 'a' + 'A'));
    return Navigation(*scan, true);
  }
  const auto scan = LetterKey(final);
  return scan ? std::optional(Extended(*scan)) : std::nullopt;
}

// Unicode to code page 437, for the characters it has (codes 1..255).
std::optional<std::uint8_t> UnicodeToCp437(char32_t unicode) {
  static const auto kTable = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
    for (int code = 1; code < 256; ++code) {
      table[static_cast<std::size_t>(code - 1)] = {Cp437ToUnicode(static_cast<std::uint8_t>(code)),
                                                   static_cast<std::uint8_t>(code)};
    }
    std::sort(table.begin(), table.end());
    return table;
  }();
  const auto it =
      std::lower_bound(kTable.begin(), kTable.end(), std::pair(unicode, std::uint8_t{0}));
  if (it == kTable.end() || it->first != unicode) return std::nullopt;
  return it->second;
}

// The length of the UTF-8 character that `lead` starts; 0 when it starts none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// A single byte that is not the start of a sequence.
std::optional<PcKey> DecodeByte(std::uint8_t byte) {
  switch (byte) {
    case 0:
      return std::nullopt;  // Ctrl+Space: no character on a PC
    case '\n':
      return Char(13);
    case 0x7F:
      return Char(8);
    default:
      return Char(byte);
  }
}

}  // namespace

std::string DescribeKey(const PcKey& key) {
  return (key.extended ? "E" : "") + std::to_string(key.code);
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<PcKey>& keys) {
  held_.append(bytes);
  std::size_t pos = 0;
  auto emit = [&](std::optional<PcKey> key, std::size_t used) {
    if (key) keys.push_back(*key);
    pos += used;
  };
  while (pos < held_.size()) {
    const std::string_view rest = std::string_view(held_).substr(pos);
    const auto lead = static_cast<std::uint8_t>(rest[0]);
    if (rest[0] == kEsc) {
      if (rest.size() < 2) break;
      if (rest[1] == '[') {
        if (rest.size() < 3) break;
        if (rest[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
          if (rest.size() < 4) break;
          const char final = rest[3];
          emit(final >= 'A' && final <= 'E' ? std::optional(Extended(kF1 + (final - 'A')))
                                            : std::nullopt,
               4);
          continue;
        }
        // Parameter and intermediate bytes (0x20..0x3F) run up to a final byte (0x40..0x7E);
        // any other byte ends a broken sequence, which is dropped up to that byte.
        std::size_t end = 2;
        while (end < rest.size() && end < kMaxSequence && rest[end] >= 0x20 && rest[end] < 0x40) {
          ++end;
        }
        if (end == rest.size()) break;
        if (rest[end] >= 0x40 && rest[end] <= 0x7E) {
          emit(DecodeCsi(rest.substr(2, end - 2), rest[end]), end + 1);
        } else {
          emit(std::nullopt, end);
        }
        continue;
      }
      if (rest[1] == 'O') {
        if (rest.size() < 3) break;
        std::size_t final = 2;
        if (rest[2] >= '1' && rest[2] <= '9') {  // an old xterm's modifier digit
          if (rest.size() < 4) break;
          final = 3;
        }
        if (const auto key = DecodeSs3(rest[final])) {
          emit(key, final + 1);
        } else {
          emit(AltLetter('O'), 2);
        }
        continue;
      }
      if (IsLetter(rest[1])) {
        emit(AltLetter(rest[1]), 2);
        continue;
      }
      // ESC and anything else: Escape, then the next byte on its own.
      emit(Char(27), 1);
      continue;
    }
    if (lead < 0x80) {
      emit(DecodeByte(lead), 1);
      continue;
    }
    const std::size_t length = Utf8Length(lead);
    if (length == 0) {
      emit(std::nullopt, 1);
      continue;
    }
    std::size_t have = 1;
    while (have < length && have < rest.size() && IsContinuation(rest[have])) ++have;
    if (have < length) {
      if (have == rest.size()) break;  // the rest may come in the next read
      emit(std::nullopt, have);        // broken: drop it, resume at the odd byte
      continue;
    }
    char32_t unicode = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      unicode = unicode << 6 | (static_cast<std::uint8_t>(rest[i]) & 0x3F);
    }
    const auto code = UnicodeToCp437(unicode);
    emit(code ? std::optional(Char(*code)) : std::nullopt, length);
  }
  held_.erase(0, pos);
}

void KeyDecoder::Flush(std::vector<PcKey>& keys) {
  if (held_ == "\x1b") {
    keys.push_back(Char(27));
  } else if (held_ == "\x1bO") {
    keys.push_back(AltLetter('O'));
  } else if (held_ == "\x1b[") {
    keys.push_back(Char(27));
    keys.push_back(Char('['));
  }
  held_.clear();
}

}  // namespace pc
