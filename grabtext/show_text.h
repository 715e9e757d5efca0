// The character picture of grabtext: each grey level as a code page 437
// shade character in one of three intensities, written to text memory.
#pragma once

#include <array>
#include <cstdint>

#include "digitiser/digitiser.h"
#include "pc/pc_services.h"

namespace grabtext {

// Indexed by grey level 0..12: space, then light, medium and dark shade and full block in
// dark grey, light grey and white.
inline constexpr std::array<std::uint8_t, digitiser::kGreyLevels> ShadeChars = {
    32, 176, 177, 178, 219, 176, 177, 178, 219, 176, 177, 178, 219};
// Attributes on black: light grey (7), dark grey (8), white (15).
inline constexpr std::array<std::uint8_t, digitiser::kGreyLevels> ShadeAttrs = {
    7, 8, 8, 8, 8, 7, 7, 7, 7, 15, 15, 15, 15};

// Draws image lines 14, 24, ..., 244 into text rows 0..23: sample j into the cell at byte
// 160 r + 4 j + c, c = Phase and 2, so each sample takes two neighbouring cells, one per
// phase pair. Row 24 is never written.
void ShowText(const digitiser::TextDigitiser& d, pc::Services& services);

}  // namespace grabtext
