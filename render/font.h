// The glyphs of mode 13h's 8x8 character cells: the project's own drawing of code
// page 437 (printable ASCII, the shade and block characters, box drawing). Text mode's
// 8x16 cells use render/text_font.h instead.
// Row 0 is the top; in each row byte the most significant bit is the left pixel.
#pragma once

#include <array>
#include <cstdint>

namespace render {

using Glyph8x8 = std::array<std::uint8_t, 8>;

// The glyph of code page 437 code `code`. Letters, digits and signs leave a gap to the
// next cell; blocks, shades and box drawing fill the cell edge to edge so they join up.
const Glyph8x8& GlyphOf(std::uint8_t code);

// The drawn glyph of printable ASCII `code` (32..126); the blank glyph for other codes.
const Glyph8x8& PrintableGlyph(std::uint8_t code);

}  // namespace render
