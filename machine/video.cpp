#include "machine/video.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "machine/default_palette.h"
#include "render/font.h"

namespace machine {

using pc::kGraphicsScreenBytes;
using pc::kGraphicsWidth;
using pc::kMode13h;
using pc::kModeMono;
using pc::kTextRows;
using pc::ScreenKind;
using pc::ScreenSnapshot;

namespace {

constexpr std::uint8_t kBlankAttr = 0x07;

bool IsTextMode(std::uint8_t mode) {
  return mode <= 3 || mode == kModeMono;
}

int ColumnsOfMode(std::uint8_t mode) {
  return mode <= 1 ? 40 : pc::kTextColumns;
}

// Each glyph row's 8 pixels as a mask, a byte of 0xFF for each bit set, the leftmost pixel
// (bit 7) first in memory: a cell is drawn a row at a time.
constexpr std::array<std::uint64_t, 256> kRowMasks = [] {
  std::array<std::uint64_t, 256> masks{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned x = 0; x < 8; ++x) {
      const unsigned byte = std::endian::native == std::endian::little ? x : 7 - x;
      if (bits & (0x80u >> x)) masks[bits] |= std::uint64_t{0xFF} << (8 * byte);
    }
  }
  return masks;
}();

}  // namespace

Video::Video(std::uint8_t initial_mode) {
  SetMode(initial_mode);
}

void Video::SetMode(std::uint8_t mode) {
  mode_ = mode;
  std::fill(graphics_.begin(), graphics_.end(), 0);
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = ' ';
    text_[i + 1] = kBlankAttr;
  }
  palette_ = DefaultPalette();
  cursor_column_ = cursor_row_ = 0;
  ClearConsoleGrid();
  error_line_.clear();
}

void Video::SetColourRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green,
                              std::uint8_t blue) {
  palette_[index] =
      pc::Colour6{static_cast<std::uint8_t>(red & 63), static_cast<std::uint8_t>(green & 63),
                  static_cast<std::uint8_t>(blue & 63)};
}

ScreenSnapshot Video::Snapshot() const {
  ScreenSnapshot s;
  SnapshotInto(s);
  return s;
}

void Video::SnapshotInto(ScreenSnapshot& s) const {
  s.mode = mode_;
  if (mode_ == kMode13h) {
    s.kind = ScreenKind::kGraphics;
  } else if (IsTextMode(mode_) && mode_ != kModeMono) {
    s.kind = ScreenKind::kText;
  } else {
    s.kind = ScreenKind::kBlank;
  }
  s.text_columns = ColumnsOfMode(mode_);
  std::copy_n(graphics_.begin(), kGraphicsScreenBytes, s.pixels.begin());
  s.palette = palette_;
  std::copy(text_.begin(), text_.end(), s.cells.begin());
  s.console_columns = ConsoleColumns();
  s.console_chars = console_chars_;
  s.console_attrs = console_attrs_;
}

// ---- Console ----

void Video::ConsoleStart() {
  if (mode_ > 3 && mode_ != kModeMono) SetMode(pc::kModeText80);
  const std::size_t cell =
      static_cast<std::size_t>(cursor_row_ * ColumnsOfMode(mode_) + cursor_column_);
  text_attr_ = static_cast<std::uint8_t>(text_[2 * cell + 1] & 0x7F);
}

int Video::ConsoleColumns() const {
  return mode_ == kMode13h ? 40 : ColumnsOfMode(mode_);
}

void Video::ClearConsoleGrid() {
  console_chars_.fill(' ');
  console_attrs_.fill(kBlankAttr);
}

void Video::GotoXY(std::uint8_t column, std::uint8_t row) {
  if (column < 1 || column > ConsoleColumns() || row < 1 || row > kTextRows) return;
  cursor_column_ = column - 1;
  cursor_row_ = row - 1;
  error_line_.clear();
}

void Video::Write(std::string_view text) {
  for (const char c : text) PutChar(static_cast<std::uint8_t>(c));
}

void Video::PutChar(std::uint8_t code) {
  const int columns = ConsoleColumns();
  if (code == '\r') {
    cursor_column_ = 0;
    return;
  }
  if (code == '\n') {
    error_line_.clear();
    ++cursor_row_;
  } else if (code == '\b') {
    cursor_column_ = std::max(0, cursor_column_ - 1);
    return;
  } else if (code == 7) {
    return;  // the bell
  } else {
    error_line_.push_back(static_cast<char>(code));
    DrawCell(code, static_cast<std::size_t>(cursor_row_ * columns + cursor_column_));
    if (++cursor_column_ < columns) return;
    cursor_column_ = 0;
    ++cursor_row_;
  }
  if (cursor_row_ < kTextRows) return;
  cursor_row_ = kTextRows - 1;
  ScrollUp();
}

// Writes `code` in the text attribute at the cursor, whose cell in the console grid is `cell`.
void Video::DrawCell(std::uint8_t code, std::size_t cell) {
  console_chars_[cell] = code;
  console_attrs_[cell] = text_attr_;
  if (mode_ == kMode13h) {
    const render::Glyph8x8& glyph = render::GlyphOf(code);
    std::uint8_t* origin =
        &graphics_[static_cast<std::size_t>(cursor_row_ * 8 * kGraphicsWidth + cursor_column_ * 8)];
    const std::uint64_t colour = text_attr_ * std::uint64_t{0x0101010101010101};
    for (int y = 0; y < 8; ++y) {
      const std::uint64_t row = kRowMasks[glyph[y]] & colour;
      std::memcpy(origin + y * kGraphicsWidth, &row, sizeof row);
    }
  } else if (IsTextMode(mode_)) {
    text_[2 * cell] = code;
    text_[2 * cell + 1] = text_attr_;
  }
}

// Past the bottom row: scrolls the screen and the console grid up one row.
void Video::ScrollUp() {
  const std::size_t row_cells = static_cast<std::size_t>(ConsoleColumns());
  std::copy(console_chars_.begin() + row_cells, console_chars_.begin() + kTextRows * row_cells,
            console_chars_.begin());
  std::copy(console_attrs_.begin() + row_cells, console_attrs_.begin() + kTextRows * row_cells,
            console_attrs_.begin());
  std::fill_n(console_chars_.begin() + (kTextRows - 1) * row_cells, row_cells, ' ');
  std::fill_n(console_attrs_.begin() + (kTextRows - 1) * row_cells, row_cells, kBlankAttr);
  if (mode_ == kMode13h) {
    constexpr std::size_t kRowBytes = 8 * kGraphicsWidth;
    std::copy(graphics_.begin() + kRowBytes, graphics_.begin() + kGraphicsScreenBytes,
              graphics_.begin());
    std::fill_n(graphics_.begin() + (kGraphicsScreenBytes - kRowBytes), kRowBytes, 0);
  } else if (IsTextMode(mode_)) {
    const std::size_t row_bytes = 2 * row_cells;
    std::copy(text_.begin() + row_bytes, text_.begin() + kTextRows * row_bytes, text_.begin());
    for (std::size_t i = (kTextRows - 1) * row_bytes; i < kTextRows * row_bytes; i += 2) {
      text_[i] = ' ';
      text_[i + 1] = text_attr_;
    }
  }
}

}  // namespace machine
