// Scanning primitives of the search: finding one 16-bit unit in a range of
// the input, eight units at a time where the processor offers SSE2.
#include "Matcher.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace regexpr {

const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c) {
  const char16_t* p = from;
#ifdef __SSE2__
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  // Two blocks of eight per round: one test of the combined mask.
  for (; to - p >= 16; p += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
    const __m128i ea = _mm_cmpeq_epi16(a, needle);
    const __m128i eb = _mm_cmpeq_epi16(b, needle);
    if (_mm_movemask_epi8(_mm_or_si128(ea, eb)) != 0) {
      const unsigned ma = static_cast<unsigned>(_mm_movemask_epi8(ea));
      if (ma != 0) return p + (__builtin_ctz(ma) >> 1);
      return p + 8 + (__builtin_ctz(static_cast<unsigned>(_mm_movemask_epi8(eb))) >> 1);
    }
  }
  for (; to - p >= 8; p += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, needle)));
    if (m != 0) return p + (__builtin_ctz(m) >> 1);
  }
#endif
  for (; p < to; ++p) {
    if (*p == c) return p;
  }
  return to;
}

const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, char16_t c,
                               const char16_t*& first) {
  const char16_t* p = from;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
  for (; limit - p >= 8; p += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned mz = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, zero)));
    const unsigned mc = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, needle)));
    if ((mz | mc) == 0) continue;
    const char16_t* z = mz != 0 ? p + (__builtin_ctz(mz) >> 1) : limit;
    const char16_t* f = mc != 0 ? p + (__builtin_ctz(mc) >> 1) : limit;
    if (f < z) {
      first = f;  // the rest is a plain search for the terminator
      return FindUnit(f, limit, 0);
    }
    first = z;
    return z;
  }
#endif
  for (; p < limit; ++p) {
    if (*p == c) {
      first = p;
      return FindUnit(p, limit, 0);
    }
    if (*p == 0) break;
  }
  first = p;
  return p;
}

}  // namespace regexpr
