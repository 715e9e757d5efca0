// The escape sequences that bring a terminal from one grid of cells to the
// next: cursor moves, colours (SGR) and UTF-8 characters. Pure.
#pragma once

#include <string>

#include "frontends/terminal/terminal_layout.h"

namespace pc {

enum class ColourDepth {
  kTrueColour,  // every colour as 24-bit SGR
  kSixteen,     // the 16 PC text colours as the terminal's 16 colours; others 24-bit
};

// The bytes that turn a terminal showing `shown` (from its top left) into one showing
// `next`: only the cells that differ, or, when `full` is set or the sizes differ, a cleared
// screen and every cell. Leaves colours set to those of the last cell drawn.
std::string DrawCells(const CellGrid& shown, const CellGrid& next, ColourDepth depth, bool full);

}  // namespace pc
