// The 13-level intensity table: turns an image byte that holds the latest
// level (0..3) of each of the four phases into one grey level, 0 (black) to
// 12 (brightest). The same table in both programs.
#pragma once

#include <array>
#include <cstdint>

namespace digitiser {

inline constexpr int kPhases = 4;
inline constexpr int kGreyLevels = 13;

// Grey level of an image byte whose phase p level sits in bits 2p and 2p + 1: the largest
// code 4 (v - 1) + p + 1 over the phases p whose level v is not 0, or 0 when all are 0. The
// highest level picks the group of four, the highest phase that reached it the step.
constexpr std::uint8_t GreyLevelOf(std::uint8_t image_byte) {
  unsigned grey = 0;
  for (unsigned p = 0; p < kPhases; ++p) {
    const unsigned v = image_byte >> (2 * p) & 3u;
    if (v != 0 && 4 * (v - 1) + p + 1 > grey) grey = 4 * (v - 1) + p + 1;
  }
  return static_cast<std::uint8_t>(grey);
}

using IntensityTableType = std::array<std::uint8_t, 256>;

constexpr IntensityTableType MakeIntensityTable() {
  IntensityTableType table{};
  for (unsigned b = 0; b < table.size(); ++b) table[b] = GreyLevelOf(static_cast<std::uint8_t>(b));
  return table;
}

// Grey level 0..12 of every image byte. The image and frame buffers start with a copy.
inline constexpr IntensityTableType IntensityTable = MakeIntensityTable();

}  // namespace digitiser
