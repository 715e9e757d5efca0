// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>

namespace pc {

// The Unicode character that code page 437 code `code` shows (0 shows as a space).
char32_t Cp437ToUnicode(std::uint8_t code);

}  // namespace pc
