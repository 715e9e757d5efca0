// The screens the terminal front end's tests show: one in text mode, one in mode 13h, each
// with text the tests look for in what the terminal shows.
#pragma once

#include <cstdint>
#include <string>

#include "pc/screen_snapshot.h"

namespace test_support {

// Writes `text` into a text-mode screen's cells from (row, column), in `attribute`.
void PutText(pc::ScreenSnapshot& screen, int row, int column, const std::string& text,
             std::uint8_t attribute);

// Text mode: the four shade characters on row 0 ("Shades " and code page 437's B0, B1, B2,
// DB), "grab" in yellow on blue on row 1.
pc::ScreenSnapshot ShadeText();

// Mode 13h as grabvga shows it: a grey ramp at the top left, "X:140 Y:125" on status row 20
// and "Movie off" on row 25.
pc::ScreenSnapshot StatusGraphics();

}  // namespace test_support
