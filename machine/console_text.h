// The characters on the console's rows as text: what the key script's text:
// token saves, one line per row, trailing spaces dropped, in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "pc/screen_snapshot.h"

namespace machine {

// Text modes: the text memory's characters. Graphics: the characters console output last
// wrote on each of the 25 rows.
std::vector<std::string> ConsoleTextLines(const pc::ScreenSnapshot& screen);

// A code page 437 character as UTF-8.
std::string Cp437ToUtf8(std::uint8_t code);

}  // namespace machine
