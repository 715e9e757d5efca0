// Writes the text-mode glyph table: for each code page 437 code, GNU Unifont's glyph of
// the Unicode character it shows, read from unifont.hex (lines "XXXX:" + 32 hex digits for
// an 8x16 glyph, 64 for a 16x16 one).
//
// Usage: text_font_generator UNIFONT_HEX OUTPUT_CPP
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "render/cp437.h"

namespace {

using Rows = std::array<std::uint8_t, 16>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A 16-pixel row as 8: each pair of pixels becomes one, set when either is, so a
// double-width glyph keeps its strokes in half the width.
std::uint8_t Squeeze(unsigned wide) {
  std::uint8_t narrow = 0;
  for (int pair = 0; pair < 8; ++pair) {
    if (wide >> (14 - 2 * pair) & 3u) narrow |= static_cast<std::uint8_t>(0x80 >> pair);
  }
  return narrow;
}

// The glyph in `digits`: 16 rows of 2 hex digits, or of 4 (squeezed). False when malformed.
bool ParseGlyph(const std::string& digits, Rows& rows) {
  if (digits.size() != 32 && digits.size() != 64) return false;
  const std::size_t per_row = digits.size() / 16;
  for (std::size_t row = 0; row < 16; ++row) {
    unsigned bits = 0;
    for (std::size_t i = 0; i < per_row; ++i) {
      const int digit = HexDigit(digits[row * per_row + i]);
      if (digit < 0) return false;
      bits = bits << 4 | static_cast<unsigned>(digit);
    }
    rows[row] = per_row == 2 ? static_cast<std::uint8_t>(bits) : Squeeze(bits);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: text_font_generator UNIFONT_HEX OUTPUT_CPP\n";
    return 2;
  }
  std::map<char32_t, std::uint8_t> wanted;  // code point -> a code that shows it
  for (int code = 0; code < 256; ++code) {
    wanted.emplace(render::Cp437ToUnicode(static_cast<std::uint8_t>(code)),
                   static_cast<std::uint8_t>(code));
  }
  std::ifstream hex(argv[1]);
  if (!hex) {
    std::cerr << "text_font_generator: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::map<char32_t, Rows> found;
  std::map<char32_t, bool> squeezed;
  for (std::string line; std::getline(hex, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const char32_t point = static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16));
    if (!wanted.contains(point)) continue;
    Rows rows{};
    const std::string digits = line.substr(colon + 1);
    if (!ParseGlyph(digits, rows)) {
      std::cerr << "text_font_generator: malformed glyph: " << line << "\n";
      return 1;
    }
    found[point] = rows;
    squeezed[point] = digits.size() == 64;
  }

  std::ofstream out(argv[2]);
  out << "// Made by render/text_font_generator from GNU Unifont's unifont.hex: do not edit.\n"
         "#include \"render/text_font.h\"\n\n"
         "namespace render {\n"
         "namespace {\n\n"
         "constexpr std::array<Glyph8x16, 256> kGlyphs = {{\n";
  for (int code = 0; code < 256; ++code) {
    const char32_t point = render::Cp437ToUnicode(static_cast<std::uint8_t>(code));
    const auto glyph = found.find(point);
    if (glyph == found.end()) {
      std::fprintf(stderr, "text_font_generator: %s has no glyph for U+%04X (code %d)\n", argv[1],
                   static_cast<unsigned>(point), code);
      return 1;
    }
    out << "    {{";
    for (std::size_t row = 0; row < 16; ++row) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "%s0x%02X", row ? ", " : "", glyph->second[row]);
      out << byte;
    }
    char comment[48];
    std::snprintf(comment, sizeof comment, "}},  // %d: U+%04X%s\n", code,
                  static_cast<unsigned>(point), squeezed[point] ? ", squeezed from 16 wide" : "");
    out << comment;
  }
  out << "}};\n\n"
         "}  // namespace\n\n"
         "const Glyph8x16& TextGlyphOf(std::uint8_t code) {\n"
         "  return kGlyphs[code];\n"
         "}\n\n"
         "}  // namespace render\n";
  out.close();
  if (!out) {
    std::cerr << "text_font_generator: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
