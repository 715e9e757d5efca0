// Cell diffing to escape sequences. The cursor position and colours are
// tracked so that a run of changed cells costs one move and only the colour
// changes it has.
#include "frontends/terminal/private/terminal_draw.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "render/terminal_sequences.h"
#include "render/utf8.h"

namespace frontends {

using render::Rgb8;
using render::TextColour;
namespace terminal = render::terminal;

namespace {

// PC colour order (blue before red) to the terminal's (red before blue), low 3 bits.
constexpr std::array<int, 8> kTerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

struct Colour {
  Rgb8 rgb;
  std::int8_t index;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The levels of each gun in the 256-colour palette's 6x6x6 cube (indices 16 to 231).
constexpr std::array<int, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};

int Distance(const Rgb8& a, const Rgb8& b) {
  const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
  return red * red + green * green + blue * blue;
}

int NearestCubeLevel(int gun) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(kCubeLevels[static_cast<std::size_t>(i)] - gun) <
        std::abs(kCubeLevels[static_cast<std::size_t>(best)] - gun)) {
      best = i;
    }
  }
  return best;
}

// One SGR parameter list for a foreground (`back` false) or background colour.
void AppendColour(std::string& out, const Colour& colour, bool back, ColourDepth depth) {
  if (colour.index == kTerminalDefault) {
    out += back ? "49" : "39";
    return;
  }
  int index = colour.index;
  if (depth == ColourDepth::kSixteen && index < 0) index = NearestPcColour(colour.rgb);
  if (depth != ColourDepth::kTrueColour && index >= 0) {
    const int base = back ? (index >= 8 ? 100 : 40) : (index >= 8 ? 90 : 30);
    out += std::to_string(base + kTerminalColour[static_cast<std::size_t>(index & 7)]);
    return;
  }
  if (depth == ColourDepth::k256) {
    out += (back ? "48;5;" : "38;5;") + std::to_string(Nearest256(colour.rgb));
    return;
  }
  out += back ? "48;2;" : "38;2;";
  out += std::to_string(colour.rgb.red) + ';' + std::to_string(colour.rgb.green) + ';' +
         std::to_string(colour.rgb.blue);
}

class Painter {
 public:
  // `moves`: the cursor is moved to each cell not right of the last one drawn; else the
  // cells are written where the cursor is, one after the other.
  Painter(std::string& out, ColourDepth depth, bool moves = true)
      : out_(out), depth_(depth), moves_(moves) {}

  void Put(int column, int row, const TerminalCell& cell) {
    if (moves_ && (column != column_ || row != row_)) {
      out_ += terminal::CursorTo(column, row);
    }
    const Colour fore{cell.fore, cell.fore_index};
    const Colour back{cell.back, cell.back_index};
    const bool new_fore = !(fore_ == fore);
    const bool new_back = !(back_ == back);
    // A space shows no foreground, so its colour need not change.
    if (new_back || (new_fore && cell.glyph != U' ')) {
      out_ += terminal::kCsi;
      if (new_fore) AppendColour(out_, fore, false, depth_);
      if (new_fore && new_back) out_ += ';';
      if (new_back) AppendColour(out_, back, true, depth_);
      out_ += 'm';
      fore_ = fore;
      back_ = back;
    }
    render::AppendUtf8(out_, cell.glyph);
    column_ = column + 1;
    row_ = row;
  }

 private:
  std::string& out_;
  ColourDepth depth_;
  bool moves_;
  int column_ = -1, row_ = -1;
  // What the terminal has set; an index that matches no cell, so the first cell sets both.
  Colour fore_{{}, -128}, back_{{}, -128};
};

}  // namespace

Rgb8 Colour256(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  if (index >= 16) {
    const int cube = index - 16;
    auto level = [](int i) {
      return static_cast<std::uint8_t>(kCubeLevels[static_cast<std::size_t>(i)]);
    };
    return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
  }
  return TextColour(static_cast<unsigned>(index));
}

int Nearest256(const Rgb8& colour) {
  const int cube = 16 + 36 * NearestCubeLevel(colour.red) + 6 * NearestCubeLevel(colour.green) +
                   NearestCubeLevel(colour.blue);
  const int average = (colour.red + colour.green + colour.blue) / 3;
  const int grey = 232 + std::clamp((average - 3) / 10, 0, 23);
  return Distance(Colour256(grey), colour) < Distance(Colour256(cube), colour) ? grey : cube;
}

int NearestPcColour(const Rgb8& colour) {
  int best = 0;
  for (unsigned i = 1; i < 16; ++i) {
    if (Distance(TextColour(i), colour) <
        Distance(TextColour(static_cast<unsigned>(best)), colour)) {
      best = static_cast<int>(i);
    }
  }
  return best;
}

std::string DrawCells(const CellGrid& shown, const CellGrid& next, ColourDepth depth, bool full) {
  std::string out;
  full = full || shown.width != next.width || shown.height != next.height;
  if (full) out += terminal::kResetAndClear;
  Painter painter(out, depth);
  for (int row = 0; row < next.height; ++row) {
    for (int column = 0; column < next.width; ++column) {
      const TerminalCell& cell = next.at(column, row);
      if (full || !(shown.at(column, row) == cell)) painter.Put(column, row, cell);
    }
  }
  return out;
}

std::string DrawLines(const CellGrid& grid, int rows, ColourDepth depth) {
  std::string out;
  for (int row = 0; row < std::min(rows, grid.height); ++row) {
    Painter painter(out, depth, false);
    for (int column = 0; column < grid.width; ++column) {
      painter.Put(column, row, grid.at(column, row));
    }
    out += terminal::kResetColours;
    out += "\r\n";
  }
  return out;
}

}  // namespace frontends
