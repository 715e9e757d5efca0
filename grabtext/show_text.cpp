#include "grabtext/show_text.h"

namespace grabtext {
namespace {

constexpr unsigned kFirstShownLine = 14;
constexpr unsigned kLineStep = 10;  // one line shown, nine passed over
constexpr unsigned kRowBytes = 2 * pc::kTextColumns;

}  // namespace

void ShowText(const digitiser::TextDigitiser& d, pc::Services& services) {
  const unsigned c = d.Phase & 2u;
  const unsigned width = d.Width;             // held: the screen's stores could alias it
  const std::uint8_t* const image = d.Image;  // starts with the table copy
  const std::uint8_t* source = image + digitiser::kTableBytes + kFirstShownLine * width;
  const std::uint8_t* const end = image + digitiser::kTableBytes + d.ImageSize;
  std::uint8_t* row = services.TextMemory() + c;
  for (; source < end; source += kLineStep * width, row += kRowBytes) {
    for (unsigned j = 0; j < width; ++j) {
      const std::uint8_t grey = image[source[j]];
      row[4 * j] = ShadeChars[grey];
      row[4 * j + 1] = ShadeAttrs[grey];
    }
  }
}

}  // namespace grabtext
