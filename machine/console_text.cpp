#include "machine/console_text.h"

#include "render/cp437.h"
#include "render/utf8.h"

namespace machine {

std::string Cp437ToUtf8(std::uint8_t code) {
  std::string out;
  render::AppendUtf8(out, render::Cp437ToUnicode(code));
  return out;
}

std::vector<std::string> ConsoleTextLines(const pc::ScreenSnapshot& screen) {
  const bool graphics = screen.kind == pc::ScreenKind::kGraphics;
  const int columns = graphics ? screen.console_columns : screen.text_columns;
  std::vector<std::string> lines;
  for (int row = 0; row < pc::kTextRows; ++row) {
    std::vector<std::uint8_t> codes;
    for (int column = 0; column < columns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * columns + column);
      codes.push_back(graphics ? screen.console_chars[cell] : screen.cells[2 * cell]);
    }
    while (!codes.empty() && (codes.back() == ' ' || codes.back() == 0)) codes.pop_back();
    std::string line;
    for (const std::uint8_t code : codes) line += code == 0 ? std::string(" ") : Cp437ToUtf8(code);
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace machine
