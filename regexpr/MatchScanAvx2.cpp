// The input scans with AVX2: the block loops of MatchScanKernels.h on
// sixteen units at a time, and the fingerprint filter for a set of literal
// prefixes. This file is compiled with AVX2 enabled; MatchScan.cpp calls it
// only after asking the processor whether it has AVX2.
//
// The fingerprint filter: the units at offsets 0..width-1 of 32 positions
// are packed to bytes (a unit above 255 saturates, so equal units give equal
// bytes), each byte's low and high nibble pick from two 16-entry tables a
// mask of the buckets whose prefixes accept that nibble at that offset, and
// a position stays a candidate only if some bucket accepts all its nibbles
// at all offsets. Any position where a prefix occurs is a candidate (its
// units give exactly the nibbles its bucket accepts), so the filter loses
// nothing; each candidate is then compared with the prefixes of its buckets
// unit by unit.
#include "MatchScanKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace regexpr {
namespace scan {

namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr int kUnits = 16;
  static V Load(const char16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(char16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V Splat(char16_t c) { return _mm256_set1_epi16(static_cast<short>(c)); }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V SubSat(V a, V b) { return _mm256_subs_epu16(a, b); }
  static uint32_t Mask(V v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }
};

// The bucket masks of the 32 positions from `at` for the offset k.
inline __m256i Fingerprint(const PrefixView& set, const char16_t* at, int32_t k) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i packed = _mm256_packus_epi16(Avx2Ops::Load(at + k), Avx2Ops::Load(at + k + 16));
  const __m256i bytes = _mm256_permute4x64_epi64(packed, 0xD8);  // back in input order
  const __m256i low = _mm256_and_si256(bytes, nibble);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
  const __m256i lowTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set.low[k]));
  const __m256i highTable = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(set.high[k]));
  return _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
}

}  // namespace

const char16_t* FindUnitAvx2(const char16_t*& p, const char16_t* to, char16_t c) {
  return FindUnitBlocks<Avx2Ops>(p, to, c);
}

const char16_t* FindAnyAvx2(const char16_t*& p, const char16_t* to, const char16_t* units, size_t n) {
  return FindAnyBlocks<Avx2Ops>(p, to, units, n);
}

const char16_t* FindInRangesAvx2(const char16_t*& p, const char16_t* to, const char16_t* low,
                                 const char16_t* span, size_t n) {
  return FindInRangesBlocks<Avx2Ops>(p, to, low, span, n);
}

const char16_t* FindLiteralAvx2(const char16_t*& p, const char16_t* last, const LiteralView& lit) {
  return FindLiteralBlocks<Avx2Ops>(p, last, lit);
}

const char16_t* FindZeroOrLiteralAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                      const char16_t*& found) {
  return FindZeroOrLiteralBlocks<Avx2Ops>(p, to, lit, found);
}

const char16_t* FindZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                   Notes& notes) {
  return FindZeroNotingBlocks<Avx2Ops>(p, to, lit, notes);
}

const char16_t* FindUnitPairAvx2(const char16_t*& p, const char16_t* last, char16_t a, int32_t distance,
                                 char16_t b) {
  return FindUnitPairBlocks<Avx2Ops>(p, last, a, distance, b);
}

const char16_t* FindLiteralSetAvx2(const char16_t*& p, const char16_t* last, const LiteralSetView& set) {
  return FindLiteralSetBlocks<Avx2Ops>(p, last, set);
}

const char16_t* FindZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralSetView& set,
                                   Notes& notes) {
  return FindZeroNotingBlocks<Avx2Ops>(p, to, set, notes);
}

const char16_t* CopyToZeroAvx2(const char16_t*& p, const char16_t* to, const CopyTo& copy) {
  return CopyToZeroBlocks<Avx2Ops>(p, to, copy);
}

const char16_t* CopyZeroOrLiteralAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                      const char16_t*& found, const CopyTo& copy) {
  return CopyZeroOrLiteralBlocks<Avx2Ops>(p, to, lit, found, copy);
}

const char16_t* CopyZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                   Notes& notes, const CopyTo& copy) {
  return CopyZeroNotingBlocks<Avx2Ops>(p, to, lit, notes, copy);
}

const char16_t* CopyZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralSetView& set,
                                   Notes& notes, const CopyTo& copy) {
  return CopyZeroNotingBlocks<Avx2Ops>(p, to, set, notes, copy);
}

const char16_t* FindPrefixAvx2(const char16_t*& p, const char16_t* to, const PrefixView& set) {
  alignas(32) uint8_t buckets[32];
  for (; to - p >= 32 + set.width - 1; p += 32) {
    __m256i all = Fingerprint(set, p, 0);
    for (int32_t k = 1; k < set.width; ++k) all = _mm256_and_si256(all, Fingerprint(set, p, k));
    uint32_t m = ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_setzero_si256())));
    if (m == 0) continue;
    _mm256_store_si256(reinterpret_cast<__m256i*>(buckets), all);
    for (; m != 0; m &= m - 1) {
      const int i = __builtin_ctz(m);
      const char16_t* at = p + i;
      for (uint32_t b = buckets[i]; b != 0; b &= b - 1) {
        for (int32_t lit = __builtin_ctz(b); lit < set.count; lit += 8) {
          if (PrefixAt(set, lit, at, to - at)) return at;
        }
      }
    }
  }
  return nullptr;
}

}  // namespace scan
}  // namespace regexpr

#endif
