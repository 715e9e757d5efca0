#include "machine/key_script.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace machine {

using pc::Key;

namespace {

std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  if (digits.empty() || digits.size() > 12) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

KeyToken Make(KeyToken::Kind kind, std::uint64_t count = 0, std::string path = {}) {
  KeyToken token;
  token.kind = kind;
  token.count = count;
  token.path = std::move(path);
  return token;
}

KeyToken Typed(Key key) {
  KeyToken token;
  token.key = key;
  return token;
}

std::optional<KeyToken> ParseToken(std::string_view token) {
  using Kind = KeyToken::Kind;
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token[0]);
    if (c < 33 || c > 126) return std::nullopt;
    return Typed(Key::Char(c));
  }
  for (const auto& [prefix, kind] : {std::pair{std::string_view("shot:"), Kind::kShot},
                                     std::pair{std::string_view("dump:"), Kind::kDump},
                                     std::pair{std::string_view("text:"), Kind::kText}}) {
    if (token.starts_with(prefix)) {
      if (token.size() == prefix.size()) return std::nullopt;
      return Make(kind, 0, std::string(token.substr(prefix.size())));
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
    return Make(kind, *count);
  }
  if (const auto key = pc::KeyByName(token)) return Typed(*key);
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
    case Kind::kKey:
      break;
  }
  if (auto name = pc::KeyName(token.key)) return *name;
  if (token.key.kind == Key::Kind::kExtended)
    return "extended key " + std::to_string(token.key.code);
  return std::string(1, static_cast<char>(token.key.code));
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

}  // namespace machine
