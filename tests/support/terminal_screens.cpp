#include "tests/support/terminal_screens.h"

namespace test_support {

void PutText(pc::ScreenSnapshot& screen, int row, int column, const std::string& text,
             std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t cell = static_cast<std::size_t>(row * screen.text_columns + column) + i;
    screen.cells[2 * cell] = static_cast<std::uint8_t>(text[i]);
    screen.cells[2 * cell + 1] = attribute;
  }
}

pc::ScreenSnapshot ShadeText() {
  pc::ScreenSnapshot screen;
  for (std::size_t i = 0; i < screen.cells.size(); i += 2) {
    screen.cells[i] = ' ';
    screen.cells[i + 1] = 0x07;
  }
  PutText(screen, 0, 0, "Shades \xB0\xB1\xB2\xDB", 0x07);
  PutText(screen, 1, 0, "grab", 0x1E);
  return screen;
}

pc::ScreenSnapshot StatusGraphics() {
  pc::ScreenSnapshot screen;
  screen.mode = pc::kMode13h;
  screen.kind = pc::ScreenKind::kGraphics;
  screen.console_columns = 40;
  for (std::uint8_t i = 0; i < 15; ++i) {
    const auto grey = static_cast<std::uint8_t>(4 * i);
    screen.palette[i] = {grey, grey, grey};
  }
  for (int y = 0; y < 63; ++y) {
    for (int x = 0; x < 140; ++x) {
      screen.pixels[static_cast<std::size_t>(y * pc::kGraphicsWidth + x)] =
          static_cast<std::uint8_t>(x * 13 / 140);
    }
  }
  screen.console_chars.fill(' ');
  screen.console_attrs.fill(7);
  auto put = [&](int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      screen.console_chars[static_cast<std::size_t>(row * 40) + i] =
          static_cast<std::uint8_t>(text[i]);
    }
  };
  put(19, "X:140 Y:125   ");
  put(24, "Movie off ");
  return screen;
}

}  // namespace test_support
