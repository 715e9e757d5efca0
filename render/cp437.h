// Code page 437, the PC's character set, as Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace render {

// The Unicode character that code page 437 code `code` shows (0 shows as a space).
char32_t Cp437ToUnicode(std::uint8_t code);

// The code page 437 code (1..255) that shows `unicode`, if any.
std::optional<std::uint8_t> UnicodeToCp437(char32_t unicode);

}  // namespace render
