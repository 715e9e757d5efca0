// Messages echo what was typed (a path, an option's value): control characters in it are
// shown escaped, as \xNN, so that a message stays one line and cannot drive the terminal.
#pragma once

#include <string>
#include <string_view>

namespace pc {

std::string Printable(std::string_view text);

}  // namespace pc
