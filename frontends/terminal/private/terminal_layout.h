// The emulated PC's screen as a grid of terminal cells, for a terminal of a
// given size. Pure: the drawing of the grid is in terminal_draw.h.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/screen_snapshot.h"
#include "render/screen_render.h"

namespace frontends {

// What a cell's `fore_index` / `back_index` say besides a PC text colour (0..15): a colour
// that only exists as RGB, or the terminal's own colour (outside the picture).
inline constexpr std::int8_t kRgbOnly = -1;
inline constexpr std::int8_t kTerminalDefault = -2;

// One terminal cell: a character and its colours, the terminal's own unless set.
struct TerminalCell {
  char32_t glyph = U' ';
  render::Rgb8 fore{}, back{};
  std::int8_t fore_index = kTerminalDefault, back_index = kTerminalDefault;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

struct CellGrid {
  int width = 0, height = 0;
  std::vector<TerminalCell> cells;  // rows top to bottom, `width` cells a row
  const TerminalCell& at(int column, int row) const {
    return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(column)];
  }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;
};

inline constexpr char32_t kUpperHalfBlock = U'\u2580';

// `screen` for a terminal of `columns` x `rows` cells (both >= 1). Text mode: one cell per
// character cell, clipped to the terminal. Mode 13h: each cell the upper half block, two
// pixels of the picture (scaled down with a box filter to fit, at most 320x100 cells), and
// the rows that console output wrote as real text on the matching rows; cells beside the
// picture in the terminal's own colours. Blank: 0x0 cells.
CellGrid LayoutScreen(const pc::ScreenSnapshot& screen, int columns, int rows);

// The number of rows from the top of `grid` that show anything: the rows below them are
// spaces on black or on the terminal's own colour.
int UsedRows(const CellGrid& grid);

}  // namespace frontends
