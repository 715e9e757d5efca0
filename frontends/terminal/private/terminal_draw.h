// The escape sequences that bring a terminal from one grid of cells to the
// next: cursor moves, colours (SGR) and UTF-8 characters. Pure.
#pragma once

#include <string>

#include "frontends/terminal/private/terminal_layout.h"

namespace frontends {

// How colours are written. The 16 PC text colours are always the terminal's own 16 but in
// kTrueColour; the picture's colours are 24-bit, the nearest of the 256-colour palette
// (for greys: the grey ramp 232 to 255 and the cube's greys) or the nearest PC colour.
enum class ColourDepth { kTrueColour, k256, kSixteen };

// The 256-colour palette index nearest to `colour`, and its RGB.
int Nearest256(const render::Rgb8& colour);
render::Rgb8 Colour256(int index);
// The PC text colour (0..15) nearest to `colour`.
int NearestPcColour(const render::Rgb8& colour);

// The bytes that turn a terminal showing `shown` (from its top left) into one showing
// `next`: only the cells that differ, or, when `full` is set or the sizes differ, a cleared
// screen and every cell. Leaves colours set to those of the last cell drawn.
std::string DrawCells(const CellGrid& shown, const CellGrid& next, ColourDepth depth, bool full);

// The first `rows` rows of `grid` as lines written from the cursor, for the shell's screen:
// each row's cells, then normal colours and a new line. Empty when `rows` is 0.
std::string DrawLines(const CellGrid& grid, int rows, ColourDepth depth);

}  // namespace frontends
