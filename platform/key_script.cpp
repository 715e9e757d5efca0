#include "platform/key_script.h"

#include <array>
#include <cctype>
#include <charconv>
#include <optional>

namespace pc {
namespace {

struct NamedKey {
  std::string_view name;
  KeyToken::Kind kind;
  std::uint8_t code;
};

constexpr std::array kNamedKeys = {
    NamedKey{"Esc", KeyToken::Kind::kChar, 27},
    NamedKey{"Enter", KeyToken::Kind::kChar, 13},
    NamedKey{"Backspace", KeyToken::Kind::kChar, 8},
    NamedKey{"Tab", KeyToken::Kind::kChar, 9},
    NamedKey{"Space", KeyToken::Kind::kChar, 32},
    // The control characters after Ctrl+Z, as a PC keyboard types them.
    NamedKey{"Ctrl+\\", KeyToken::Kind::kChar, 28},
    NamedKey{"Ctrl+]", KeyToken::Kind::kChar, 29},
    NamedKey{"Ctrl+^", KeyToken::Kind::kChar, 30},
    NamedKey{"Ctrl+_", KeyToken::Kind::kChar, 31},
    NamedKey{"F11", KeyToken::Kind::kExtended, 133},
    NamedKey{"F12", KeyToken::Kind::kExtended, 134},
    NamedKey{"Home", KeyToken::Kind::kExtended, 71},
    NamedKey{"Up", KeyToken::Kind::kExtended, 72},
    NamedKey{"PgUp", KeyToken::Kind::kExtended, 73},
    NamedKey{"Left", KeyToken::Kind::kExtended, 75},
    NamedKey{"Right", KeyToken::Kind::kExtended, 77},
    NamedKey{"End", KeyToken::Kind::kExtended, 79},
    NamedKey{"Down", KeyToken::Kind::kExtended, 80},
    NamedKey{"PgDn", KeyToken::Kind::kExtended, 81},
    NamedKey{"Ins", KeyToken::Kind::kExtended, 82},
    NamedKey{"Del", KeyToken::Kind::kExtended, 83},
    NamedKey{"Ctrl+PgUp", KeyToken::Kind::kExtended, 132},
    NamedKey{"Ctrl+PgDn", KeyToken::Kind::kExtended, 118},
    NamedKey{"Ctrl+Break", KeyToken::Kind::kCtrlBreak, 0},
};

// Scan codes of the letter keys A..Z, for Alt+letter.
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                           36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                           31, 20, 22, 47, 17, 45, 21, 44};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A token that names a letter after a modifier: "Ctrl+A", "Alt+x".
std::optional<int> LetterAfter(std::string_view token, std::string_view prefix) {
  if (token.size() != prefix.size() + 1 ||
      !EqualsIgnoringCase(token.substr(0, prefix.size()), prefix))
    return std::nullopt;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(token.back())));
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter - 'A';
}

KeyToken Make(KeyToken::Kind kind, std::uint8_t code, std::uint64_t count = 0,
              std::string path = {}) {
  KeyToken token;
  token.kind = kind;
  token.code = code;
  token.count = count;
  token.path = std::move(path);
  return token;
}

std::optional<KeyToken> ParseToken(std::string_view token) {
  using Kind = KeyToken::Kind;
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token[0]);
    if (c < 33 || c > 126) return std::nullopt;
    return Make(Kind::kChar, c);
  }
  for (const auto& [prefix, kind] : {std::pair{std::string_view("shot:"), Kind::kShot},
                                     std::pair{std::string_view("dump:"), Kind::kDump},
                                     std::pair{std::string_view("text:"), Kind::kText}}) {
    if (token.starts_with(prefix)) {
      if (token.size() == prefix.size()) return std::nullopt;
      return Make(kind, 0, 0, std::string(token.substr(prefix.size())));
    }
  }
  if (token[0] == '~') {
    std::string_view digits = token.substr(1);
    Kind kind = Kind::kIdleTests;
    if (digits.ends_with("ms")) {
      digits.remove_suffix(2);
      kind = Kind::kIdleMs;
    }
    const auto count = ParseCount(digits);
    if (!count) return std::nullopt;
    return Make(kind, 0, *count);
  }
  for (const auto& key : kNamedKeys) {
    if (EqualsIgnoringCase(token, key.name)) return Make(key.kind, key.code);
  }
  if (token.size() >= 2 && (token[0] == 'F' || token[0] == 'f')) {
    const auto n = ParseCount(token.substr(1));
    if (n && *n >= 1 && *n <= 10) return Make(Kind::kExtended, static_cast<std::uint8_t>(58 + *n));
  }
  if (const auto letter = LetterAfter(token, "Ctrl+")) {
    return Make(Kind::kChar, static_cast<std::uint8_t>(*letter + 1));
  }
  if (const auto letter = LetterAfter(token, "Alt+")) {
    return Make(Kind::kExtended, kLetterScanCodes[static_cast<std::size_t>(*letter)]);
  }
  return std::nullopt;
}

}  // namespace

std::string KeyTokenName(const KeyToken& token) {
  using Kind = KeyToken::Kind;
  switch (token.kind) {
    case Kind::kShot:
      return "shot:" + token.path;
    case Kind::kDump:
      return "dump:" + token.path;
    case Kind::kText:
      return "text:" + token.path;
    case Kind::kIdleTests:
      return "~" + std::to_string(token.count);
    case Kind::kIdleMs:
      return "~" + std::to_string(token.count) + "ms";
    case Kind::kCtrlBreak:
      return "Ctrl+Break";
    case Kind::kExtended:
      for (const auto& key : kNamedKeys) {
        if (key.kind == Kind::kExtended && key.code == token.code) return std::string(key.name);
      }
      if (token.code >= 59 && token.code <= 68) return "F" + std::to_string(token.code - 58);
      for (std::size_t i = 0; i < kLetterScanCodes.size(); ++i) {
        if (kLetterScanCodes[i] == token.code)
          return std::string("Alt+") + static_cast<char>('A' + i);
      }
      return "extended key " + std::to_string(token.code);
    case Kind::kChar:
      break;
  }
  for (const auto& key : kNamedKeys) {
    if (key.kind == Kind::kChar && key.code == token.code) return std::string(key.name);
  }
  if (token.code >= 1 && token.code <= 26)
    return std::string("Ctrl+") + static_cast<char>('A' + token.code - 1);
  return std::string(1, static_cast<char>(token.code));
}

std::variant<KeyScript, KeyScriptError> ParseKeyScript(std::string_view script) {
  KeyScript tokens;
  std::size_t pos = 0;
  while (pos < script.size()) {
    if (std::isspace(static_cast<unsigned char>(script[pos]))) {
      ++pos;
      continue;
    }
    std::size_t end = pos;
    while (end < script.size() && !std::isspace(static_cast<unsigned char>(script[end]))) ++end;
    const std::string_view token = script.substr(pos, end - pos);
    auto parsed = ParseToken(token);
    if (!parsed) {
      return KeyScriptError{"key script: cannot read '" + std::string(token) +
                            "' (use a single character, a key name such as Esc, Enter, F1, Up "
                            "or Ctrl+C, ~N, ~Nms, shot:PATH, dump:PATH or text:PATH)"};
    }
    tokens.push_back(std::move(*parsed));
    pos = end;
  }
  return tokens;
}

}  // namespace pc
