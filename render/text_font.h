// The glyphs of text mode's 8x16 character cells: GNU Unifont's drawing of the Unicode
// character that each code page 437 code shows, compiled in from unifont.hex at build
// time, so that nothing reads the font at run time. Row 0 is the top; in each row byte the
// most significant bit is the left pixel.
#pragma once

#include <array>
#include <cstdint>

namespace render {

using Glyph8x16 = std::array<std::uint8_t, 16>;

// The glyph of code page 437 code `code` (0 and 255 are blank, as the space).
const Glyph8x16& TextGlyphOf(std::uint8_t code);

}  // namespace render
