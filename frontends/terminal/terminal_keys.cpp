// Key decoding for the terminal front end. A sequence is decoded once all its
// bytes are held; anything unknown is dropped whole rather than typed as
// stray characters.
#include "frontends/terminal/private/terminal_keys.h"

#include <algorithm>
#include <array>
#include <optional>

#include "render/cp437.h"
#include "render/utf8.h"

namespace frontends {

using pc::AltLetter;
using pc::FunctionKey;
using pc::Key;
using pc::NavigationKey;
using render::Utf8Char;

namespace {

constexpr char kEsc = '\x1b';
// A CSI sequence longer than this is junk, not a key (the terminal's answers to the front
// end's queries, which are dropped, fit).
constexpr std::size_t kMaxSequence = 64;
// An application program command (the kitty graphics protocol's answers) longer than this
// is dropped without waiting for its end.
constexpr std::size_t kMaxCommand = 4096;

using namespace pc::scan;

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
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(1 + (final - 'P')).code;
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
      return FunctionKey(number - 10).code;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return FunctionKey(number - 11).code;
    case 23:
    case 24:
      return FunctionKey(number - 12).code;
    default:
      return std::nullopt;
  }
}

// ESC [ params final. The second parameter is xterm's modifier, 1 + (Shift 1, Alt 2, Ctrl 4);
// rxvt marks Ctrl with the final '^' instead of '~'.
std::optional<Key> DecodeCsi(std::string_view params, char final) {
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
    const auto scan_code = TildeKey(numbers[0]);
    return scan_code ? std::optional(NavigationKey(*scan_code, ctrl)) : std::nullopt;
  }
  if (final == 'Z') return Key::Extended(kShiftTab);
  const auto scan_code = LetterKey(final);
  return scan_code ? std::optional(NavigationKey(*scan_code, ctrl)) : std::nullopt;
}

// ESC O final (application cursor keys, VT100 F1..F4); rxvt sends Ctrl+arrows as a..d.
std::optional<Key> DecodeSs3(char final) {
  if (final >= 'a' && final <= 'd') {
    const auto scan_code = LetterKey(static_cast<char>(final - 'a' + 'A'));
    return NavigationKey(*scan_code, true);
  }
  const auto scan_code = LetterKey(final);
  return scan_code ? std::optional(Key::Extended(*scan_code)) : std::nullopt;
}

// A single byte that is not the start of a sequence.
std::optional<Key> DecodeByte(std::uint8_t byte) {
  switch (byte) {
    case 0:
      return std::nullopt;  // Ctrl+Space: no character on a PC
    case '\n':
      return Key::Char(13);
    case 0x7F:
      return Key::Char(8);
    default:
      return Key::Char(byte);
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::vector<Key>& keys) {
  held_.append(bytes);
  std::size_t pos = 0;
  auto emit = [&](std::optional<Key> key, std::size_t used) {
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
          emit(final >= 'A' && final <= 'E' ? std::optional(FunctionKey(1 + (final - 'A')))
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
      if (rest[1] == '_') {  // ESC _ ... ESC \: an answer, never a key
        const std::size_t end = rest.find("\x1b\\", 2);
        if (end != std::string_view::npos) {
          emit(std::nullopt, end + 2);
        } else if (rest.size() > kMaxCommand) {
          emit(std::nullopt, rest.size());
        } else {
          break;
        }
        continue;
      }
      if (pc::IsLetter(rest[1])) {
        emit(AltLetter(rest[1]), 2);
        continue;
      }
      // ESC and anything else: Escape, then the next byte on its own.
      emit(Key::Char(27), 1);
      continue;
    }
    if (lead < 0x80) {
      emit(DecodeByte(lead), 1);
      continue;
    }
    const Utf8Char utf8 = render::DecodeUtf8(rest);
    if (utf8.status == Utf8Char::Status::kIncomplete) break;  // the rest may come next read
    // A broken character is dropped; decoding resumes at the odd byte.
    const auto code =
        utf8.status == Utf8Char::Status::kChar ? render::UnicodeToCp437(utf8.c) : std::nullopt;
    emit(code ? std::optional(Key::Char(*code)) : std::nullopt, utf8.length);
  }
  held_.erase(0, pos);
}

void KeyDecoder::Flush(std::vector<Key>& keys) {
  if (held_ == "\x1b") {
    keys.push_back(Key::Char(27));
  } else if (held_ == "\x1bO") {
    keys.push_back(AltLetter('O'));
  } else if (held_ == "\x1b[" || held_ == "\x1b_") {
    keys.push_back(Key::Char(27));
    keys.push_back(Key::Char(static_cast<std::uint8_t>(held_[1])));
  }
  held_.clear();
}

}  // namespace frontends
