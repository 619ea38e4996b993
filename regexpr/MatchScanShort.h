// Engine-internal: the scans of a short text (a line) that a search makes
// before it starts: its end found and the text copied, the literal its
// matches hold looked for, each in a few blocks inline, without the set-up
// of the long scans (MatchScan.h), which take the longer texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "MatchScan.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace regexpr {

// The first position in [from, to) where the `length` units of `literal`
// occur, for a short range (a line of text): eight positions at a time
// compared on the literal's first and last units here, without a call's
// set-up, the last block overlapping the one before it; fewer than eight
// one at a time. Longer ranges go to FindLiteral.
inline const char16_t* FindLiteralInShort(const char16_t* from, const char16_t* to, const char16_t* literal,
                                          int32_t length) {
  const std::ptrdiff_t positions = (to - from) - length + 1;
  if (length >= 1 && positions < 8) {
    for (const char16_t* p = from; p < from + positions; ++p) {
      if (*p == literal[0] &&
          std::char_traits<char16_t>::compare(p + 1, literal + 1, static_cast<size_t>(length - 1)) == 0)
        return p;
    }
    return to;
  }
#ifdef __SSE2__
  constexpr std::ptrdiff_t kShort = 128;
  if (length >= 1 && to - from <= kShort) {
    const __m128i first = _mm_set1_epi16(static_cast<short>(literal[0]));
    const __m128i final = _mm_set1_epi16(static_cast<short>(literal[length - 1]));
    const char16_t* const lastBlock = to - length - 7;  // its last position is the last that fits
    // Most short texts hold no candidate: one test for the whole range.
    auto candidates = [&](const char16_t* p) {
      const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
      if (length == 1) return a;
      return _mm_and_si128(
          a, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 1)), final));
    };
    __m128i any = candidates(lastBlock);
    for (const char16_t* p = from; p < lastBlock; p += 8) any = _mm_or_si128(any, candidates(p));
    if (_mm_movemask_epi8(any) == 0) return to;
    for (const char16_t* p = from;; p += 8) {
      if (p > lastBlock) p = lastBlock;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 1));
      for (auto m = static_cast<uint32_t>(
               _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, final))));
           m != 0; m &= m - 1, m &= m - 1) {
        const char16_t* at = p + (__builtin_ctz(m) >> 1);
        if (length <= 2 ||
            std::char_traits<char16_t>::compare(at + 1, literal + 1, static_cast<size_t>(length - 2)) == 0)
          return at;
      }
      if (p == lastBlock) return to;
    }
  }
#endif
  return FindLiteral(from, to, literal, length);
}

// FindLiteralInShort for a literal whose units may each also be the unit
// in `others` (its other case): the first position in [from, to) where
// every unit k of the `length` is units[k] or others[k]. Ranges of more
// than 128 units go to the long scan (`longScan(from, to)`).
template <class LongScan>
inline const char16_t* FindEitherCaseInShort(const char16_t* from, const char16_t* to, const char16_t* units,
                                             const char16_t* others, int32_t length,
                                             const LongScan& longScan) {
  auto at = [&](const char16_t* p) {
    for (int32_t k = 1; k < length; ++k) {
      if (p[k] != units[k] && p[k] != others[k]) return false;
    }
    return true;
  };
  const std::ptrdiff_t positions = (to - from) - length + 1;
  if (length >= 1 && positions < 8) {
    for (const char16_t* p = from; p < from + positions; ++p) {
      if ((*p == units[0] || *p == others[0]) && at(p)) return p;
    }
    return to;
  }
#ifdef __SSE2__
  constexpr std::ptrdiff_t kShort = 128;
  if (length >= 2 && to - from <= kShort) {
    const __m128i first = _mm_set1_epi16(static_cast<short>(units[0]));
    const __m128i firstOther = _mm_set1_epi16(static_cast<short>(others[0]));
    const __m128i final = _mm_set1_epi16(static_cast<short>(units[length - 1]));
    const __m128i finalOther = _mm_set1_epi16(static_cast<short>(others[length - 1]));
    const char16_t* const lastBlock = to - length - 7;  // its last position is the last that fits
    for (const char16_t* p = from;; p += 8) {
      if (p > lastBlock) p = lastBlock;
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + length - 1));
      const __m128i heads = _mm_or_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(a, firstOther));
      const __m128i tails = _mm_or_si128(_mm_cmpeq_epi16(b, final), _mm_cmpeq_epi16(b, finalOther));
      for (auto m = static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(heads, tails))); m != 0;
           m &= m - 1, m &= m - 1) {
        const char16_t* candidate = p + (__builtin_ctz(m) >> 1);
        if (at(candidate)) return candidate;
      }
      if (p == lastBlock) return to;
    }
  }
#endif
  return longScan(from, to);
}

namespace short_scan {

// Whether one of the `count` literals (each unit k of literal i is
// units[i][k] or others[i][k]) occurs at p, before `to`.
inline bool PrefixAt(const char16_t* p, const char16_t* to, const std::u16string* units,
                     const std::u16string* others, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const std::u16string& u = units[i];
    const std::u16string& o = others[i];
    if (static_cast<size_t>(to - p) < u.size()) continue;
    size_t k = 0;
    while (k < u.size() && (p[k] == u[k] || p[k] == o[k])) ++k;
    if (k == u.size()) return true;
  }
  return false;
}

#ifdef __SSE2__
// FindPrefixesInShort's blocks for N literals, at least 9 units.
template <size_t N>
const char16_t* FindPrefixBlocks(const char16_t* from, const char16_t* to, const std::u16string* units,
                                 const std::u16string* others) {
  __m128i u0[N], o0[N], u1[N], o1[N];
#pragma GCC unroll 4
  for (size_t i = 0; i < N; ++i) {
    u0[i] = _mm_set1_epi16(static_cast<short>(units[i][0]));
    o0[i] = _mm_set1_epi16(static_cast<short>(others[i][0]));
    u1[i] = _mm_set1_epi16(static_cast<short>(units[i][1]));
    o1[i] = _mm_set1_epi16(static_cast<short>(others[i][1]));
  }
  const char16_t* const lastBlock = to - 9;  // the second units' block ends at `to`
  for (const char16_t* p = from;; p += 8) {
    if (p > lastBlock) p = lastBlock;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 4
    for (size_t i = 0; i < N; ++i) {
      const __m128i first = _mm_or_si128(_mm_cmpeq_epi16(a, u0[i]), _mm_cmpeq_epi16(a, o0[i]));
      const __m128i second = _mm_or_si128(_mm_cmpeq_epi16(b, u1[i]), _mm_cmpeq_epi16(b, o1[i]));
      any = _mm_or_si128(any, _mm_and_si128(first, second));
    }
    for (auto m = static_cast<uint32_t>(_mm_movemask_epi8(any)); m != 0; m &= m - 1, m &= m - 1) {
      const char16_t* candidate = p + (__builtin_ctz(m) >> 1);
      if (PrefixAt(candidate, to, units, others, N)) return candidate;
    }
    if (p == lastBlock) return to;
  }
}
#endif

}  // namespace short_scan

// The first position in [from, to) where one of `count` (at most four)
// literals occurs, each unit k of literal i being units[i][k] or
// others[i][k], for a range of at most 128 units (longer ones, and
// literals shorter than two units, go to `longScan(from, to)`): eight
// positions at a time compared on the literals' first two units, each
// candidate then checked against each literal.
template <class LongScan>
inline const char16_t* FindPrefixesInShort(const char16_t* from, const char16_t* to,
                                           const std::u16string* units, const std::u16string* others,
                                           size_t count, const LongScan& longScan) {
  for (size_t i = 0; i < count; ++i) {
    if (units[i].size() < 2) return longScan(from, to);
  }
  const std::ptrdiff_t n = to - from;
  if (n < 9) {
    for (const char16_t* p = from; p != to; ++p) {
      if (short_scan::PrefixAt(p, to, units, others, count)) return p;
    }
    return to;
  }
#ifdef __SSE2__
  if (n <= 128) {
    switch (count) {
      case 1:
        return short_scan::FindPrefixBlocks<1>(from, to, units, others);
      case 2:
        return short_scan::FindPrefixBlocks<2>(from, to, units, others);
      case 3:
        return short_scan::FindPrefixBlocks<3>(from, to, units, others);
      case 4:
        return short_scan::FindPrefixBlocks<4>(from, to, units, others);
      default:
        break;
    }
  }
#endif
  return longScan(from, to);
}

// FindZero for a short range that is also copied to `copy` (the whole
// range, at most 128 units, in overlapping blocks).
inline const char16_t* CopyToZeroInShort(const char16_t* from, const char16_t* to, char16_t* copy) {
  const std::ptrdiff_t n = to - from;
  if (n < 8) {
    const char16_t* end = to;
    for (std::ptrdiff_t k = 0; k < n; ++k) {
      copy[k] = from[k];
      if (from[k] == 0 && end == to) end = from + k;
    }
    return end;
  }
#ifdef __SSE2__
  constexpr std::ptrdiff_t kShort = 128;
  if (n >= 8 && n <= kShort) {
    __m128i any = _mm_setzero_si128();
    for (std::ptrdiff_t k = 0;; k += 8) {
      if (k > n - 8) k = n - 8;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + k), v);
      any = _mm_or_si128(any, _mm_cmpeq_epi16(v, _mm_setzero_si128()));
      if (k == n - 8) break;
    }
    return _mm_movemask_epi8(any) == 0 ? to : FindUnit(from, to, 0);
  }
#endif
  return CopyToZero(from, to, copy);
}

}  // namespace regexpr
