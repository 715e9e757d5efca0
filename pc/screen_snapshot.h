// What the emulated PC hands to its front ends and to the key script's
// shot:, dump: and text: tokens: a copy of the video state, never a window
// onto it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "pc/pc_services.h"

namespace pc {

// A colour register: red, green and blue, each 0..63.
struct Colour6 {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Colour6&, const Colour6&) = default;
};

enum class ScreenKind : std::uint8_t {
  kText,      // cells from text memory, `text_columns` wide
  kGraphics,  // mode 13h pixels through the colour registers
  kBlank,     // a mode whose picture is not shown (such as mode 7 from B800:0000)
};

struct ScreenSnapshot {
  std::uint8_t mode = kModeText80;
  ScreenKind kind = ScreenKind::kText;
  int text_columns = kTextColumns;                          // 80, or 40 in modes 0 and 1
  std::array<std::uint8_t, kGraphicsScreenBytes> pixels{};  // mode 13h, stride 320
  std::array<Colour6, 256> palette{};
  std::array<std::uint8_t, kTextMemoryBytes> cells{};  // text mode: character, attribute
  // The characters that console output last wrote on each row, and their attributes:
  // 40 columns in mode 13h, `text_columns` in text mode. Space where nothing was written.
  int console_columns = kTextColumns;
  std::array<std::uint8_t, kTextColumns * kTextRows> console_chars{};
  std::array<std::uint8_t, kTextColumns * kTextRows> console_attrs{};

  friend bool operator==(const ScreenSnapshot&, const ScreenSnapshot&) = default;
};

// An 8-bit RGB picture, rows top to bottom, 3 bytes a pixel.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

}  // namespace pc
