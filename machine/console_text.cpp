#include "machine/console_text.h"

#include "render/cp437.h"

namespace pc {

std::string Cp437ToUtf8(std::uint8_t code) {
  if (code >= 32 && code < 127) return std::string(1, static_cast<char>(code));
  const char32_t c = Cp437ToUnicode(code);
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

std::vector<std::string> ConsoleTextLines(const ScreenSnapshot& screen) {
  const bool graphics = screen.kind == ScreenKind::kGraphics;
  const int columns = graphics ? screen.console_columns : screen.text_columns;
  std::vector<std::string> lines;
  for (int row = 0; row < kTextRows; ++row) {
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

}  // namespace pc
