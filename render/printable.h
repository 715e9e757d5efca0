// Messages echo what was typed (a path, an option's value): control characters in it are
// shown escaped, as \xNN, so that a message stays one line and cannot drive the terminal.
// Output for scripts gives it as a JSON string.
#pragma once

#include <string>
#include <string_view>

namespace render {

std::string Printable(std::string_view text);

// `text` as a JSON string, quoted and escaped. Bytes that are not UTF-8 (a file name can
// hold any) become U+FFFD, so that the output is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace render
