// Cell diffing to escape sequences. The cursor position and colours are
// tracked so that a run of changed cells costs one move and only the colour
// changes it has.
#include "frontends/terminal/terminal_draw.h"

#include <array>

#include "render/utf8.h"

namespace pc {
namespace {

// PC colour order (blue before red) to the terminal's (red before blue), low 3 bits.
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Colour {
  Rgb8 rgb;
  std::int8_t index;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// One SGR parameter list for a foreground (`back` false) or background colour.
void AppendColour(std::string& out, const Colour& colour, bool back, ColourDepth depth) {
  if (depth == ColourDepth::kSixteen && colour.index >= 0) {
    const int base = back ? 40 : (colour.index >= 8 ? 90 : 30);
    out += std::to_string(base + kTerminalColour[static_cast<std::size_t>(colour.index & 7)]);
    return;
  }
  out += back ? "48;2;" : "38;2;";
  out += std::to_string(colour.rgb.red) + ';' + std::to_string(colour.rgb.green) + ';' +
         std::to_string(colour.rgb.blue);
}

class Painter {
 public:
  Painter(std::string& out, ColourDepth depth) : out_(out), depth_(depth) {}

  void Put(int column, int row, const TerminalCell& cell) {
    if (column != column_ || row != row_) {
      out_ += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
    }
    const Colour fore{cell.fore, cell.fore_index};
    const Colour back{cell.back, cell.back_index};
    const bool new_fore = !(fore_ == fore);
    const bool new_back = !(back_ == back);
    // A space shows no foreground, so its colour need not change.
    if (new_back || (new_fore && cell.glyph != U' ')) {
      out_ += "\x1b[";
      if (new_fore) AppendColour(out_, fore, false, depth_);
      if (new_fore && new_back) out_ += ';';
      if (new_back) AppendColour(out_, back, true, depth_);
      out_ += 'm';
      fore_ = fore;
      back_ = back;
    }
    AppendUtf8(out_, cell.glyph);
    column_ = column + 1;
    row_ = row;
  }

 private:
  std::string& out_;
  ColourDepth depth_;
  int column_ = -1, row_ = -1;
  // What the terminal has set; index -2 matches no cell, so the first cell sets both.
  Colour fore_{{}, -2}, back_{{}, -2};
};

}  // namespace

std::string DrawCells(const CellGrid& shown, const CellGrid& next, ColourDepth depth, bool full) {
  std::string out;
  full = full || shown.width != next.width || shown.height != next.height;
  if (full) out += "\x1b[0m\x1b[2J";
  Painter painter(out, depth);
  for (int row = 0; row < next.height; ++row) {
    for (int column = 0; column < next.width; ++column) {
      const TerminalCell& cell = next.at(column, row);
      if (full || !(shown.at(column, row) == cell)) painter.Put(column, row, cell);
    }
  }
  return out;
}

}  // namespace pc
