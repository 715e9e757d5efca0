// Fuzz target: the terminal layout of any screen the machine can show, for any terminal from
// 1x1 to 400x200 cells. The grid must fit the terminal, hold exactly its cells, and say no
// more rows are used than it has; AddressSanitizer sees any read past the snapshot.
//
// Input: bytes 0 and 1 the columns, 2 and 3 the rows (each low byte first, folded into the
// range), byte 4 the screen (text 80, text 40, mode 13h, monochrome), the rest the bytes of
// the screen, console text and colour registers, repeated to fill them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "frontends/terminal/private/terminal_layout.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::size_t kHeaderBytes = 5;
constexpr int kMaxColumns = 400;
constexpr int kMaxRows = 200;

// Fills `out` with `bytes` over and over (zeros when there are none).
template <typename Array>
void Fill(Array& out, const std::uint8_t* bytes, std::size_t size, std::size_t& at) {
  for (auto& value : out) {
    value = size == 0 ? 0 : static_cast<std::uint8_t>(bytes[at++ % size]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < kHeaderBytes) return 0;
  const int columns = (data[0] | data[1] << 8) % kMaxColumns + 1;
  const int rows = (data[2] | data[3] << 8) % kMaxRows + 1;
  // The screens as the machine's snapshot gives them.
  pc::ScreenSnapshot screen;
  switch (data[4] % 4) {
    case 0:
      screen.mode = pc::kModeText80;
      break;
    case 1:
      screen.mode = 0x01;
      screen.text_columns = screen.console_columns = 40;
      break;
    case 2:
      screen.mode = pc::kMode13h;
      screen.kind = pc::ScreenKind::kGraphics;
      screen.console_columns = 40;
      break;
    default:
      screen.mode = pc::kModeMono;
      screen.kind = pc::ScreenKind::kBlank;
      break;
  }
  const std::uint8_t* bytes = data + kHeaderBytes;
  const std::size_t count = size - kHeaderBytes;
  std::size_t at = 0;
  Fill(screen.pixels, bytes, count, at);
  Fill(screen.cells, bytes, count, at);
  Fill(screen.console_chars, bytes, count, at);
  Fill(screen.console_attrs, bytes, count, at);
  for (pc::Colour6& colour : screen.palette) {
    colour = {static_cast<std::uint8_t>(count ? bytes[at++ % count] & 63 : 0),
              static_cast<std::uint8_t>(count ? bytes[at++ % count] & 63 : 0),
              static_cast<std::uint8_t>(count ? bytes[at++ % count] & 63 : 0)};
  }

  const frontends::CellGrid grid = frontends::LayoutScreen(screen, columns, rows);
  Check(grid.width >= 0 && grid.width <= columns);
  Check(grid.height >= 0 && grid.height <= rows);
  Check(grid.cells.size() == static_cast<std::size_t>(grid.width) * grid.height);
  const int used = frontends::UsedRows(grid);
  Check(used >= 0 && used <= grid.height);
  return 0;
}
