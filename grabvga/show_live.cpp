#include "grabvga/show_live.h"

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace grabvga {
namespace {

#if defined(__SSE2__)
// The grey levels of 16 image bytes, as IntensityTable gives them: the largest
// 4 v + p - 3 over the phases p whose level v is not 0, or 0.
__m128i GreyOf16(__m128i image) {
  const __m128i three = _mm_set1_epi8(3);
  const __m128i zero = _mm_setzero_si128();
  __m128i grey = zero;
  for (int p = 0; p < digitiser::kPhases; ++p) {
    // Shifting 16-bit lanes brings bits of the neighbouring byte in, which the mask drops.
    const __m128i level = _mm_and_si128(_mm_srli_epi16(image, 2 * p), three);
    const __m128i code =
        _mm_add_epi8(_mm_slli_epi16(level, 2), _mm_set1_epi8(static_cast<char>(p - 3)));
    grey = _mm_max_epu8(grey, _mm_andnot_si128(_mm_cmpeq_epi8(level, zero), code));
  }
  return grey;
}

// One shown line: row[2 j] = grey of source[j] for j < width, the odd columns kept. In 16
// samples at a time, the last 16 overlapping the ones before, which they write again the
// same. Needs width >= 16.
void ShowLine(const std::uint8_t* source, unsigned width, std::uint8_t* row) {
  const __m128i odd = _mm_set1_epi16(static_cast<short>(0xFF00));
  const __m128i zero = _mm_setzero_si128();
  for (unsigned j = 0;; j += 16) {
    if (j + 16 > width) j = width - 16;
    const __m128i grey = GreyOf16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j)));
    auto* out = reinterpret_cast<__m128i*>(row + 2 * j);
    const __m128i low =
        _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out), odd), _mm_unpacklo_epi8(grey, zero));
    const __m128i high =
        _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out + 1), odd), _mm_unpackhi_epi8(grey, zero));
    _mm_storeu_si128(out, low);
    _mm_storeu_si128(out + 1, high);
    if (j + 16 == width) return;
  }
}
#endif

}  // namespace

void ShowLive(const digitiser::VgaDigitiser& d, pc::Services& pc) {
  const unsigned q = d.Phase & 1u;
  // Held here: for all the compiler knows the screen's stores could alias the digitiser's
  // fields, which it would then read again after every store.
  const unsigned width = d.Width;
  const std::uint8_t* const image = d.Image;  // starts with the table copy
  const std::uint8_t* source = image + digitiser::kTableBytes + q * width;
  const std::uint8_t* const end = image + digitiser::kTableBytes + d.ImageSize;
  std::uint8_t* row = pc.GraphicsMemory() + q;
  assert(2 * width <= pc::kGraphicsWidth);
#if defined(__SSE2__)
  // The table copy is IntensityTable, which the vectors compute rather than look up.
  if (width >= 16 &&
      std::memcmp(image, digitiser::IntensityTable.data(), digitiser::kTableBytes) == 0) {
    // Right after the host wakes the machine, the rows are seldom in any cache: asking for
    // them all first lets their misses overlap rather than come one after another.
    std::uint8_t* ahead = row;
    for (const std::uint8_t* from = source; from < end; from += 4 * width) {
      for (unsigned b = 0; b < 2 * width; b += 64) __builtin_prefetch(ahead + b, 1);
      ahead += pc::kGraphicsWidth;
    }
    for (; source < end; source += 4 * width, row += pc::kGraphicsWidth)
      ShowLine(source, width, row);
    return;
  }
#endif
  for (; source < end; source += 4 * width, row += pc::kGraphicsWidth) {
    // One line shown, three passed over.
    for (unsigned j = 0; j < width; ++j) row[2 * j] = image[source[j]];
  }
}

}  // namespace grabvga
