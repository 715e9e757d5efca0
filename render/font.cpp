// The 256 glyphs of code page 437: printable ASCII as drawn in font_glyphs.cpp,
// accented letters from their base letter, box drawing, blocks and shades made
// by rule, and a small hollow box for the symbols not drawn.
#include "render/font.h"

#include <array>
#include <cstddef>
#include <utility>

namespace render {
namespace {

using GlyphTable = std::array<Glyph8x8, 256>;

constexpr Glyph8x8 kHollowBox = {0x00, 0x7C, 0x44, 0x44, 0x44, 0x7C, 0x00, 0x00};

// --- Box drawing -----------------------------------------------------------------
// Each box character joins up to four arms (up, down, left, right) at the cell's
// centre pixel (3, 3); an arm is absent, single or double. A single line runs along
// row or column 3; a double line is the outline of a pipe three pixels wide
// (rows or columns 2..4), so double corners and tees come out with their gaps.

enum Line : std::uint8_t { kNone, kSingle, kDouble };

struct Arms {
  Line up, down, left, right;
};

// Code page 437 codes 179..218, in order.
constexpr std::array<Arms, 40> kBoxArms = {{
    {kSingle, kSingle, kNone, kNone},      // 179 │
    {kSingle, kSingle, kSingle, kNone},    // 180 ┤
    {kSingle, kSingle, kDouble, kNone},    // 181 ╡
    {kDouble, kDouble, kSingle, kNone},    // 182 ╢
    {kNone, kDouble, kSingle, kNone},      // 183 ╖
    {kNone, kSingle, kDouble, kNone},      // 184 ╕
    {kDouble, kDouble, kDouble, kNone},    // 185 ╣
    {kDouble, kDouble, kNone, kNone},      // 186 ║
    {kNone, kDouble, kDouble, kNone},      // 187 ╗
    {kDouble, kNone, kDouble, kNone},      // 188 ╝
    {kDouble, kNone, kSingle, kNone},      // 189 ╜
    {kSingle, kNone, kDouble, kNone},      // 190 ╛
    {kNone, kSingle, kSingle, kNone},      // 191 ┐
    {kSingle, kNone, kNone, kSingle},      // 192 └
    {kSingle, kNone, kSingle, kSingle},    // 193 ┴
    {kNone, kSingle, kSingle, kSingle},    // 194 ┬
    {kSingle, kSingle, kNone, kSingle},    // 195 ├
    {kNone, kNone, kSingle, kSingle},      // 196 ─
    {kSingle, kSingle, kSingle, kSingle},  // 197 ┼
    {kSingle, kSingle, kNone, kDouble},    // 198 ╞
    {kDouble, kDouble, kNone, kSingle},    // 199 ╟
    {kDouble, kNone, kNone, kDouble},      // 200 ╚
    {kNone, kDouble, kNone, kDouble},      // 201 ╔
    {kDouble, kNone, kDouble, kDouble},    // 202 ╩
    {kNone, kDouble, kDouble, kDouble},    // 203 ╦
    {kDouble, kDouble, kNone, kDouble},    // 204 ╠
    {kNone, kNone, kDouble, kDouble},      // 205 ═
    {kDouble, kDouble, kDouble, kDouble},  // 206 ╬
    {kSingle, kNone, kDouble, kDouble},    // 207 ╧
    {kDouble, kNone, kSingle, kSingle},    // 208 ╨
    {kNone, kSingle, kDouble, kDouble},    // 209 ╤
    {kNone, kDouble, kSingle, kSingle},    // 210 ╥
    {kDouble, kNone, kNone, kSingle},      // 211 ╙
    {kSingle, kNone, kNone, kDouble},      // 212 ╘
    {kNone, kSingle, kNone, kDouble},      // 213 ╒
    {kNone, kDouble, kSingle, kNone},      // 214 ╓
    {kDouble, kDouble, kSingle, kSingle},  // 215 ╫
    {kSingle, kSingle, kDouble, kDouble},  // 216 ╪
    {kSingle, kNone, kSingle, kNone},      // 217 ┘
    {kNone, kSingle, kNone, kSingle},      // 218 ┌
}};

constexpr int kCentre = 3;

using Pixels = std::array<std::array<bool, 8>, 8>;  // [row][column]

// Marks the pixels of `arm` from the cell edge to `end`: a line one pixel wide
// along the centre (width 0) or a pipe reaching one pixel either side (width 1).
constexpr void MarkArm(Pixels& pixels, int arm, int width, int end) {
  for (int along = 0; along < 8; ++along) {
    for (int across = kCentre - width; across <= kCentre + width; ++across) {
      const bool reaches = arm == 0 || arm == 2 ? along <= end : along >= end;
      if (!reaches) continue;
      if (arm < 2) {
        pixels[along][across] = true;  // up or down: along runs down the rows
      } else {
        pixels[across][along] = true;  // left or right: along runs across the columns
      }
    }
  }
}

constexpr Glyph8x8 BoxGlyph(const Arms& box) {
  const std::array<Line, 4> arms = {box.up, box.down, box.left, box.right};
  int doubles = 0;
  for (Line line : arms) doubles += line == kDouble ? 1 : 0;

  // The pipes of the double arms. Where two meet they share the centre square; a
  // lone double arm stops at the centre line, where the single lines cross it.
  Pixels pipes{};
  for (int arm = 0; arm < 4; ++arm) {
    if (arms[arm] != kDouble) continue;
    const bool towards_far_edge = arm == 0 || arm == 2;
    const int reach = doubles > 1 ? 1 : 0;
    MarkArm(pipes, arm, 1, towards_far_edge ? kCentre + reach : kCentre - reach);
  }
  auto in_pipe = [&pipes](int row, int column) {
    row = row < 0 ? 0 : row > 7 ? 7 : row;  // lines run on past the cell edge
    column = column < 0 ? 0 : column > 7 ? 7 : column;
    return pipes[row][column];
  };
  Pixels outline{};
  Pixels inside{};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      if (!pipes[row][column]) continue;
      bool edge = false;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) edge = edge || !in_pipe(row + dr, column + dc);
      }
      (edge ? outline : inside)[row][column] = true;
    }
  }

  // Single lines run to the centre. A single line that goes straight through a double
  // pipe crosses both of its lines; one that ends at a pipe stops at its outline.
  Pixels singles{};
  for (int arm = 0; arm < 4; ++arm) {
    if (arms[arm] != kSingle) continue;
    const int opposite = arm ^ 1;
    Pixels line{};
    MarkArm(line, arm, 0, kCentre);
    const bool through = arms[opposite] == kSingle;
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        if (line[row][column] && (through || !inside[row][column])) singles[row][column] = true;
      }
    }
  }

  Glyph8x8 glyph{};
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      if (outline[row][column] || singles[row][column]) {
        glyph[row] = static_cast<std::uint8_t>(glyph[row] | 0x80u >> column);
      }
    }
  }
  return glyph;
}

// --- Accented letters --------------------------------------------------------------
// Small letters keep rows 0 and 1 free, so an accent goes there; capitals fill rows
// 0..6 and show as their base letter.

enum class Accent : std::uint8_t {
  kNone,
  kAcute,
  kGrave,
  kCircumflex,
  kDiaeresis,
  kRing,
  kTilde,
  kCedilla,
  kFlipped
};

struct Accented {
  char base;
  Accent accent;
};

// Code page 437 codes 128..175, in order; a base of 0 leaves the hollow box.
constexpr std::array<Accented, 48> kAccented = {{
    {'C', Accent::kCedilla},    {'u', Accent::kDiaeresis},  {'e', Accent::kAcute},
    {'a', Accent::kCircumflex}, {'a', Accent::kDiaeresis},  {'a', Accent::kGrave},
    {'a', Accent::kRing},       {'c', Accent::kCedilla},    {'e', Accent::kCircumflex},
    {'e', Accent::kDiaeresis},  {'e', Accent::kGrave},      {'i', Accent::kDiaeresis},
    {'i', Accent::kCircumflex}, {'i', Accent::kGrave},      {'A', Accent::kNone},
    {'A', Accent::kNone},       {'E', Accent::kNone},       {'a', Accent::kNone},
    {'A', Accent::kNone},       {'o', Accent::kCircumflex}, {'o', Accent::kDiaeresis},
    {'o', Accent::kGrave},      {'u', Accent::kCircumflex}, {'u', Accent::kGrave},
    {'y', Accent::kDiaeresis},  {'O', Accent::kNone},       {'U', Accent::kNone},
    {'c', Accent::kNone},       {'L', Accent::kNone},       {'Y', Accent::kNone},
    {'P', Accent::kNone},       {'f', Accent::kNone},       {'a', Accent::kAcute},
    {'i', Accent::kAcute},      {'o', Accent::kAcute},      {'u', Accent::kAcute},
    {'n', Accent::kTilde},      {'N', Accent::kNone},       {'a', Accent::kNone},
    {'o', Accent::kNone},       {'?', Accent::kFlipped},    {0, Accent::kNone},
    {0, Accent::kNone},         {0, Accent::kNone},         {0, Accent::kNone},
    {'!', Accent::kFlipped},    {'<', Accent::kNone},       {'>', Accent::kNone},
}};

Glyph8x8 AccentedGlyph(const Accented& letter) {
  if (letter.base == 0) return kHollowBox;
  Glyph8x8 glyph = PrintableGlyph(static_cast<std::uint8_t>(letter.base));
  const bool small_i = letter.base == 'i';
  if (small_i && letter.accent != Accent::kNone) glyph[0] = 0;  // dotless under the accent
  switch (letter.accent) {
    case Accent::kNone:
      break;
    case Accent::kAcute:
      glyph[0] = 0x08;
      break;
    case Accent::kGrave:
      glyph[0] = 0x20;
      break;
    case Accent::kCircumflex:
      glyph[0] = 0x10;
      glyph[1] = 0x28;
      break;
    case Accent::kDiaeresis:
      glyph[0] = 0x28;
      break;
    case Accent::kRing:
      glyph[0] = 0x38;
      glyph[1] = 0x28;
      break;
    case Accent::kTilde:
      glyph[0] = 0x34;
      glyph[1] = 0x48;
      break;
    case Accent::kCedilla:
      glyph[7] = 0x30;
      break;
    case Accent::kFlipped:
      for (int row = 0; row < 3; ++row) std::swap(glyph[row], glyph[6 - row]);
      break;
  }
  return glyph;
}

// --- Blocks and shades ---------------------------------------------------------------

// Shades 176..178: a quarter, a half and three quarters of the pixels set, in
// patterns that tile across neighbouring cells.
constexpr Glyph8x8 Shade(int level) {
  Glyph8x8 glyph{};
  for (int row = 0; row < 8; ++row) {
    const bool even = row % 2 == 0;
    const std::uint8_t quarter = even ? 0x88 : 0x22;
    const std::uint8_t half = even ? 0xAA : 0x55;
    const std::uint8_t three_quarters = static_cast<std::uint8_t>(~(even ? 0x22 : 0x88));
    glyph[row] = level == 0 ? quarter : level == 1 ? half : three_quarters;
  }
  return glyph;
}

constexpr Glyph8x8 Rows(std::uint8_t top, std::uint8_t bottom) {
  return {top, top, top, top, bottom, bottom, bottom, bottom};
}

GlyphTable BuildTable() {
  GlyphTable table;
  table.fill(kHollowBox);
  table[0] = Glyph8x8{};
  for (int code = 32; code <= 126; ++code) {
    table[code] = PrintableGlyph(static_cast<std::uint8_t>(code));
  }
  for (std::size_t i = 0; i < kAccented.size(); ++i) table[128 + i] = AccentedGlyph(kAccented[i]);
  for (int level = 0; level < 3; ++level) table[176 + level] = Shade(level);
  for (std::size_t i = 0; i < kBoxArms.size(); ++i) table[179 + i] = BoxGlyph(kBoxArms[i]);
  table[219] = Rows(0xFF, 0xFF);  // full block
  table[220] = Rows(0x00, 0xFF);  // lower half
  table[221] = Rows(0xF0, 0xF0);  // left half
  table[222] = Rows(0x0F, 0x0F);  // right half
  table[223] = Rows(0xFF, 0x00);  // upper half
  table[255] = Glyph8x8{};        // no-break space
  return table;
}

}  // namespace

const Glyph8x8& GlyphOf(std::uint8_t code) {
  static const GlyphTable table = BuildTable();
  return table[code];
}

}  // namespace render
