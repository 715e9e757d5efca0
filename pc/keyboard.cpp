#include "pc/keyboard.h"

#include <cctype>

namespace pc {
namespace {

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

// The letter of a name such as "Ctrl+A" or "alt+x" after `prefix`.
std::optional<char> LetterAfter(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + 1 ||
      !EqualsIgnoringCase(name.substr(0, prefix.size()), prefix))
    return std::nullopt;
  if (!IsLetter(name.back())) return std::nullopt;
  return name.back();
}

}  // namespace

std::string DescribeKey(const Key& key) {
  switch (key.kind) {
    case Key::Kind::kChar:
      return std::to_string(key.code);
    case Key::Kind::kExtended:
      return "E" + std::to_string(key.code);
    case Key::Kind::kCtrlBreak:
      break;
  }
  return "Break";
}

std::optional<Key> KeyByName(std::string_view name) {
  for (const NamedKey& named : kNamedKeys) {
    if (EqualsIgnoringCase(name, named.name)) return named.key;
  }
  if (const auto letter = LetterAfter(name, "Ctrl+")) return CtrlLetter(*letter);
  if (const auto letter = LetterAfter(name, "Alt+")) return AltLetter(*letter);
  return std::nullopt;
}

std::optional<std::string> KeyName(const Key& key) {
  for (const NamedKey& named : kNamedKeys) {
    if (named.key == key) return std::string(named.name);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (key == CtrlLetter(letter)) return std::string("Ctrl+") + letter;
    if (key == AltLetter(letter)) return std::string("Alt+") + letter;
  }
  return std::nullopt;
}

}  // namespace pc
