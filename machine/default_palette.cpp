#include "machine/default_palette.h"

namespace machine {

using pc::Colour6;

std::array<Colour6, 256> DefaultPalette() {
  std::array<Colour6, 256> palette{};
  // The 16 text colours on the 0..63 scale; colour 6 is brown, not dark yellow.
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t high = (i & 8) ? 21 : 0;
    auto gun = [&](int bit) { return static_cast<std::uint8_t>(((i & bit) ? 42 : 0) + high); };
    palette[i] = Colour6{gun(4), gun(2), gun(1)};
  }
  palette[6] = Colour6{42, 21, 0};
  for (int i = 0; i < 16; ++i) {
    const auto level = static_cast<std::uint8_t>(i * 63 / 15);
    palette[16 + i] = Colour6{level, level, level};
  }
  for (int i = 0; i < 216; ++i) {
    auto step = [](int n) { return static_cast<std::uint8_t>(n * 63 / 5); };
    palette[32 + i] = Colour6{step(i / 36), step(i / 6 % 6), step(i % 6)};
  }
  return palette;
}

}  // namespace machine
