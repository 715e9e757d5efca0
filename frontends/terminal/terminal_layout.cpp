// Screen snapshot to terminal cells: text mode cell for cell, mode 13h as half
// blocks with the console's text laid over it so that status rows stay
// readable however small the picture gets.
#include "frontends/terminal/private/terminal_layout.h"

#include <algorithm>
#include <array>

#include "render/cp437.h"

namespace frontends {

using pc::kGraphicsHeight;
using pc::kGraphicsWidth;
using pc::kTextColumns;
using pc::kTextRows;
using pc::ScreenKind;
using pc::ScreenSnapshot;
using render::Expand6To8;
using render::Rgb8;

namespace {

// Mode 13h at 1x2 pixels a cell.
constexpr int kFullWidth = kGraphicsWidth;
constexpr int kFullHeight = kGraphicsHeight / 2;
constexpr int kGlyphPixels = 8;  // console characters are 8x8 pixels in mode 13h

struct Size {
  int width, height;
};

// The largest picture of 320:100 cells, at most 1:1, that fits `columns` x `rows`.
Size FitPicture(int columns, int rows) {
  if (rows * kFullWidth <= columns * kFullHeight) {
    const int height = std::min(rows, kFullHeight);
    return {std::clamp((height * kFullWidth + kFullHeight / 2) / kFullHeight, 1, columns), height};
  }
  const int width = std::min(columns, kFullWidth);
  return {width, std::clamp((width * kFullHeight + kFullWidth / 2) / kFullWidth, 1, rows)};
}

TerminalCell& CellAt(CellGrid& grid, int column, int row) {
  return grid.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(grid.width) +
                    static_cast<std::size_t>(column)];
}

CellGrid EmptyGrid(int width, int height) {
  CellGrid grid;
  grid.width = width;
  grid.height = height;
  grid.cells.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  return grid;
}

CellGrid LayoutText(const ScreenSnapshot& screen, int columns, int rows) {
  const int text_columns = std::clamp(screen.text_columns, 1, kTextColumns);
  CellGrid grid = EmptyGrid(std::min(text_columns, columns), std::min(kTextRows, rows));
  for (int row = 0; row < grid.height; ++row) {
    for (int column = 0; column < grid.width; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * text_columns + column);
      const std::uint8_t code = screen.cells[2 * cell];
      const std::uint8_t attribute = screen.cells[2 * cell + 1];
      // Bit 7 is blink, not a bright background.
      const auto fore = static_cast<std::int8_t>(attribute & 15);
      const auto back = static_cast<std::int8_t>((attribute >> 4) & 7);
      CellAt(grid, column, row) = {render::Cp437ToUnicode(code),
                                   render::TextColour(static_cast<unsigned>(fore)),
                                   render::TextColour(static_cast<unsigned>(back)), fore, back};
    }
  }
  return grid;
}

// Each cell the average of the pixels it covers: its upper half as the half block's
// colour, its lower half as the background.
void DrawPixels(const ScreenSnapshot& screen, const std::array<Rgb8, 256>& colours, Size picture,
                CellGrid& grid) {
  const int sub_rows = picture.height * 2;
  for (int sub_row = 0; sub_row < sub_rows; ++sub_row) {
    const int y0 = sub_row * kGraphicsHeight / sub_rows;
    const int y1 = (sub_row + 1) * kGraphicsHeight / sub_rows;
    for (int column = 0; column < picture.width; ++column) {
      const int x0 = column * kGraphicsWidth / picture.width;
      const int x1 = (column + 1) * kGraphicsWidth / picture.width;
      unsigned red = 0, green = 0, blue = 0;
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* line = &screen.pixels[static_cast<std::size_t>(y * kGraphicsWidth)];
        for (int x = x0; x < x1; ++x) {
          const Rgb8& colour = colours[line[x]];
          red += colour.red;
          green += colour.green;
          blue += colour.blue;
        }
      }
      const auto count = static_cast<unsigned>((y1 - y0) * (x1 - x0));
      const Rgb8 average{static_cast<std::uint8_t>(red / count),
                         static_cast<std::uint8_t>(green / count),
                         static_cast<std::uint8_t>(blue / count)};
      TerminalCell& cell = CellAt(grid, column, sub_row / 2);
      if (sub_row % 2 == 0) {
        cell.fore = average;
        cell.fore_index = cell.back_index = kRgbOnly;
      } else {
        cell.back = average;
        // One colour in both halves is a space: fewer bytes, and it copies as text.
        cell.glyph = cell.fore == average ? U' ' : kUpperHalfBlock;
      }
    }
  }
}

// A colour that stands out on `back`, for text whose own colour would not.
Rgb8 Contrasting(const Rgb8& back) {
  const int light = back.red * 3 + back.green * 6 + back.blue;
  return light > 1275 ? Rgb8{0, 0, 0} : Rgb8{255, 255, 255};
}

// Console text over the picture. Each character row that holds text is cleared over the
// width of its text, and its characters written one a cell, from the left, on the terminal
// row through its middle: at any scale they stay whole words.
void DrawConsoleText(const ScreenSnapshot& screen, const std::array<Rgb8, 256>& colours,
                     Size picture, CellGrid& grid) {
  const int text_columns = std::clamp(screen.console_columns, 1, kTextColumns);
  const Rgb8 back = colours[0];  // console output fills the rest of each cell with colour 0
  auto code_at = [&](int row, int column) {
    return screen.console_chars[static_cast<std::size_t>(row * text_columns + column)];
  };
  auto is_space = [](std::uint8_t code) { return code == ' ' || code == 0; };
  std::array<int, kTextRows> last{};
  for (int row = 0; row < kTextRows; ++row) {
    last[static_cast<std::size_t>(row)] = -1;
    for (int column = 0; column < text_columns; ++column) {
      if (!is_space(code_at(row, column))) last[static_cast<std::size_t>(row)] = column;
    }
  }
  const int pixel_height = kGraphicsHeight;
  for (int row = 0; row < kTextRows; ++row) {
    const int end = last[static_cast<std::size_t>(row)] + 1;
    if (end == 0) continue;
    const int top = row * kGlyphPixels * picture.height / pixel_height;
    const int bottom =
        ((row + 1) * kGlyphPixels * picture.height + pixel_height - 1) / pixel_height;
    const int span = std::min(
        grid.width, (end * kGlyphPixels * picture.width + kGraphicsWidth - 1) / kGraphicsWidth);
    for (int y = top; y < std::min(bottom, grid.height); ++y) {
      for (int x = 0; x < span; ++x) CellAt(grid, x, y) = {U' ', back, back, kRgbOnly, kRgbOnly};
    }
  }
  for (int row = 0; row < kTextRows; ++row) {
    const int end = std::min(last[static_cast<std::size_t>(row)] + 1, grid.width);
    const int y = std::min(grid.height - 1,
                           (row * kGlyphPixels + kGlyphPixels / 2) * picture.height / pixel_height);
    for (int column = 0; column < end; ++column) {
      const auto cell = static_cast<std::size_t>(row * text_columns + column);
      Rgb8 fore = colours[screen.console_attrs[cell]];
      if (fore == back) fore = Contrasting(back);
      CellAt(grid, column, y) = {render::Cp437ToUnicode(screen.console_chars[cell]), fore, back,
                                 kRgbOnly, kRgbOnly};
    }
  }
}

CellGrid LayoutGraphics(const ScreenSnapshot& screen, int columns, int rows) {
  std::array<Rgb8, 256> colours;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const pc::Colour6& reg = screen.palette[i];
    colours[i] = {Expand6To8(reg.red), Expand6To8(reg.green), Expand6To8(reg.blue)};
  }
  const Size picture = FitPicture(columns, rows);
  // A picture narrower than a row of text still shows the text in full where there is room.
  const int text_width = std::min(columns, std::clamp(screen.console_columns, 1, kTextColumns));
  CellGrid grid = EmptyGrid(std::max(picture.width, text_width), picture.height);
  DrawPixels(screen, colours, picture, grid);
  DrawConsoleText(screen, colours, picture, grid);
  return grid;
}

}  // namespace

CellGrid LayoutScreen(const ScreenSnapshot& screen, int columns, int rows) {
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  switch (screen.kind) {
    case ScreenKind::kText:
      return LayoutText(screen, columns, rows);
    case ScreenKind::kGraphics:
      return LayoutGraphics(screen, columns, rows);
    case ScreenKind::kBlank:
      break;
  }
  return {};
}

int UsedRows(const CellGrid& grid) {
  for (int row = grid.height; row > 0; --row) {
    for (int column = 0; column < grid.width; ++column) {
      const TerminalCell& cell = grid.at(column, row - 1);
      if (cell.glyph != U' ' || (cell.back_index != kTerminalDefault && cell.back != Rgb8{})) {
        return row;
      }
    }
  }
  return 0;
}

}  // namespace frontends
