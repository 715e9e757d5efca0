// The live picture's kernel: one image line shown as grey levels in every other column of a
// screen row. The plain loop, which looks each byte up in the table copy, is the reference;
// the fast one computes IntensityTable's grey levels sixteen bytes at a time in SSE2 where the
// build has it.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "digitiser/intensity_table.h"

namespace digitiser::kernels {

namespace plain {

// row[2 j] = table[source[j]] for j < width; the odd columns are kept.
inline void ShowGreyLine(const std::uint8_t* table, const std::uint8_t* source, unsigned width,
                         std::uint8_t* row) {
  for (unsigned j = 0; j < width; ++j) row[2 * j] = table[source[j]];
}

}  // namespace plain

#if defined(__SSE2__)
// The grey levels of 16 image bytes, as IntensityTable gives them: the largest
// 4 v + p - 3 over the phases p whose level v is not 0, or 0.
inline __m128i GreyOf16(__m128i image) {
  const __m128i three = _mm_set1_epi8(3);
  const __m128i zero = _mm_setzero_si128();
  __m128i grey = zero;
  for (int p = 0; p < kPhases; ++p) {
    // Shifting 16-bit lanes brings bits of the neighbouring byte in, which the mask drops.
    const __m128i level = _mm_and_si128(_mm_srli_epi16(image, 2 * p), three);
    const __m128i code =
        _mm_add_epi8(_mm_slli_epi16(level, 2), _mm_set1_epi8(static_cast<char>(p - 3)));
    grey = _mm_max_epu8(grey, _mm_andnot_si128(_mm_cmpeq_epi8(level, zero), code));
  }
  return grey;
}
#endif

// As plain::ShowGreyLine with IntensityTable. Where SSE2 is there and the line is 16 bytes
// or more, sixteen at a time: the last 16 overlap the ones before, which they write again the
// same.
inline void ShowIntensityLine(const std::uint8_t* source, unsigned width, std::uint8_t* row) {
#if defined(__SSE2__)
  if (width >= 16) {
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
  plain::ShowGreyLine(IntensityTable.data(), source, width, row);
}

}  // namespace digitiser::kernels
