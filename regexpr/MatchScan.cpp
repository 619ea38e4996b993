// The scans of the input that the search and its checks use: one 16-bit
// unit, a literal (its first and last units compared at many positions at
// once, the units between only where both agree), a set of units, and the
// text's terminator. Each compares eight units at a time where the
// processor offers SSE2 and falls back to one unit at a time at the end of
// the range.
#include "MatchScan.h"

#include <algorithm>
#include <cstring>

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

// The literal's first and last units are compared at eight positions at
// once; only where both agree are the units between compared.
const char16_t* FindLiteral(const char16_t* from, const char16_t* to, const char16_t* literal,
                            int32_t length) {
  if (length <= 1) return length == 1 ? FindUnit(from, to, literal[0]) : from;
  if (to - from < length) return to;
  const char16_t* const last = to - length;  // the last position where the literal fits
  const char16_t* p = from;
  const auto bytes = static_cast<size_t>(length) * sizeof(char16_t);
#ifdef __SSE2__
  const __m128i first = _mm_set1_epi16(static_cast<short>(literal[0]));
  const __m128i final = _mm_set1_epi16(static_cast<short>(literal[length - 1]));
  // Sixteen positions per round: one test of the combined mask.
  auto candidates = [&](const char16_t* at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + length - 1));
    return _mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, final));
  };
  auto verify = [&](const char16_t* at, unsigned m) -> const char16_t* {
    for (; m != 0; m &= m - 1, m &= m - 1) {  // two mask bits per unit
      const char16_t* candidate = at + (__builtin_ctz(m) >> 1);
      if (std::memcmp(candidate, literal, bytes) == 0) return candidate;
    }
    return nullptr;
  };
  for (; last - p >= 16; p += 16) {
    const __m128i c0 = candidates(p);
    const __m128i c1 = candidates(p + 8);
    if (_mm_movemask_epi8(_mm_or_si128(c0, c1)) == 0) continue;
    if (const char16_t* at = verify(p, static_cast<unsigned>(_mm_movemask_epi8(c0)))) return at;
    if (const char16_t* at = verify(p + 8, static_cast<unsigned>(_mm_movemask_epi8(c1)))) return at;
  }
  for (; last - p >= 8; p += 8) {
    if (const char16_t* at = verify(p, static_cast<unsigned>(_mm_movemask_epi8(candidates(p))))) return at;
  }
#endif
  for (; p <= last; ++p) {
    if (*p == literal[0] && std::memcmp(p, literal, bytes) == 0) return p;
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

void UnitSet::Assign(std::vector<char16_t> units) {
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  units_ = std::move(units);
  bits_.clear();
  if (units_.size() <= kListed) return;
  bits_.assign(size_t{1} << 10, 0);
  for (char16_t c : units_) bits_[c >> 6] |= uint64_t{1} << (c & 63);
}

const char16_t* UnitSet::Find(const char16_t* from, const char16_t* to) const {
  const char16_t* p = from;
  if (units_.empty()) return to;
  if (bits_.empty()) {
    if (units_.size() == 1) return FindUnit(from, to, units_[0]);
#ifdef __SSE2__
    __m128i needles[kListed];
    const size_t n = units_.size();
    for (size_t i = 0; i < n; ++i) needles[i] = _mm_set1_epi16(static_cast<short>(units_[i]));
    for (; to - p >= 8; p += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_cmpeq_epi16(a, needles[0]);
      for (size_t i = 1; i < n; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi16(a, needles[i]));
      const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
      if (m != 0) return p + (__builtin_ctz(m) >> 1);
    }
#endif
  }
  for (; p < to; ++p) {
    if (Contains(*p)) return p;
  }
  return to;
}

}  // namespace regexpr
