// The key script (--keys=SCRIPT): keys typed before the front end's own,
// waits, and saves of the screen, acted on at key tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pc/keyboard.h"

namespace machine {

struct KeyToken {
  enum class Kind : std::uint8_t {
    kKey,        // `key` is typed
    kIdleTests,  // `count` key tests pass with no key pending
    kIdleMs,     // `count` milliseconds of machine time pass
    kShot,       // `path`: the screen as shown, as PNG
    kDump,       // `path`: video memory, raw
    kText,       // `path`: the console's rows as text
  };
  Kind kind = Kind::kKey;
  pc::Key key;
  std::uint64_t count = 0;
  std::string path;
  friend bool operator==(const KeyToken&, const KeyToken&) = default;
};

using KeyScript = std::vector<KeyToken>;

struct KeyScriptError {
  std::string message;  // names the token and says what would be right
};

// The token as written in a script, for messages ("shot:a.png", "~5").
std::string KeyTokenName(const KeyToken& token);

// Parses a script of space-separated tokens.
std::variant<KeyScript, KeyScriptError> ParseKeyScript(std::string_view script);

}  // namespace machine
