// Engine-internal: scans of the input for one unit, a literal, a set of
// units, a set of literal prefixes or the text's terminator (MatchScan.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace regexpr {

namespace scan {
struct PrefixView;
}

// A set of 16-bit units to scan for: up to kListed units are compared
// with a block of units at a time; a larger set made of a few runs of
// consecutive units (such as [A-Z] or \w) is scanned as ranges, a block at
// a time; any other set is a bitmap of all 65536 units, tested one unit at
// a time.
class UnitSet {
 public:
  static constexpr size_t kListed = 8;
  void Assign(std::vector<char16_t> units);
  bool Empty() const { return units_.empty(); }
  const std::vector<char16_t>& Units() const { return units_; }
  bool Contains(char16_t c) const {
    if (!bits_.empty()) return ((bits_[c >> 6] >> (c & 63)) & 1) != 0;
    for (char16_t u : units_) {
      if (u == c) return true;
    }
    return false;
  }
  // The first position in [from, to) that holds a unit of the set, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;

 private:
  static constexpr size_t kRanges = 4;
  std::vector<char16_t> units_;  // sorted, distinct
  std::vector<uint64_t> bits_;   // when there are more than kListed
  // When there are more than kListed in at most kRanges runs of
  // consecutive units: each run's first unit and its length less one.
  std::vector<char16_t> rangeLow_, rangeSpan_;
};

// A literal to search for, each of its units in one of two cases (or in
// one, for an exact literal). The scan compares two of its units, chosen to
// be rare in ordinary text, at many positions at once, and the whole
// literal only where both agree.
class LiteralScan {
 public:
  // `others` is empty for an exact literal, else as long as `units`: unit k
  // of an occurrence is units[k] or others[k].
  void Assign(std::u16string units, std::u16string others = {});
  int32_t Length() const { return static_cast<int32_t>(units_.size()); }
  // The first position in [from, to) where the literal occurs in full
  // before `to`, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;

 private:
  std::u16string units_, others_;
  int32_t first_ = 0, second_ = 0;  // the offsets of the two units compared first
  bool exact_ = true;               // others_ == units_
};

// A set of literal prefixes to search for (an alternation of literals),
// each unit in one of two cases. Where the processor has AVX2, a fingerprint
// of the first two or three units of 32 positions at once filters the
// positions; elsewhere, the positions that hold a possible first unit. Every
// candidate is compared with the prefixes in full.
class PrefixSet {
 public:
  static constexpr size_t kMaxPrefixes = 64;
  static constexpr int32_t kMinLength = 2;
  // Prefixes of at least kMinLength units, at most kMaxPrefixes; `others`
  // as for LiteralScan, one per prefix (empty for an exact one).
  void Assign(const std::vector<std::u16string>& units, const std::vector<std::u16string>& others);
  // The first position in [from, to) where a prefix occurs in full before
  // `to`, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;
  size_t Size() const { return length_.size(); }

 private:
  bool At(size_t i, const char16_t* at, const char16_t* to) const;
  // The AVX2 filter over a copy of [from, to), which is too short for it.
  const char16_t* FindPrefixInCopy(const char16_t* from, const char16_t* to,
                                   const scan::PrefixView& set) const;
  std::u16string units_, others_;  // the prefixes one after the other
  bool zeroUnit_ = false;          // a prefix holds U+0000 (a case inversion gave it)
  std::vector<int32_t> start_, length_;
  int32_t width_ = 0;  // the units the fingerprint looks at
  UnitSet firsts_;     // the units a prefix can begin with
  uint8_t low_[3][32] = {}, high_[3][32] = {};
};

// Which block loops the scans use: the widest the processor has (the
// default), SSE2 at most, or none. Every level finds the same positions;
// tests switch it to cover the loops that this processor would not run.
enum class ScanLevel : uint8_t { kWidest, kSse2, kPlain };
void SetScanLevel(ScanLevel level);

// The rarity of a unit in ordinary text and code, from 0 (a space, the most
// common) up: the scans filter on the rarest units of a literal.
int UnitRarity(char16_t c);

// The first position in [from, to) where the `length` units of `literal`
// occur in full before `to`, or `to`.
const char16_t* FindLiteral(const char16_t* from, const char16_t* to, const char16_t* literal,
                            int32_t length);

// The first position in [from, to) that holds c, or `to`.
const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c);
// The first U+0000 in [from, to), or `to`. A short range (a line of text)
// is looked at here, a few overlapping blocks whose comparisons are
// combined and tested once, without the set-up of a call to FindUnit.
inline const char16_t* FindZero(const char16_t* from, const char16_t* to) {
  constexpr std::ptrdiff_t kShort = 128;
  const std::ptrdiff_t n = to - from;
  if (n < 8) {
    for (const char16_t* p = from; p != to; ++p) {
      if (*p == 0) return p;
    }
    return to;
  }
#ifdef __SSE2__
  if (n <= kShort) {
    auto zeros = [](const char16_t* p) {
      return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    };
    __m128i any = zeros(to - 8);
    for (const char16_t* p = from; p < to - 8; p += 8) any = _mm_or_si128(any, zeros(p));
    if (_mm_movemask_epi8(any) == 0) return to;
  }
#endif
  return FindUnit(from, to, 0);
}

// Finds the first U+0000 in [from, limit) (limit when there is none) and
// sets `found` to the first occurrence of the `length` units of `literal`
// before it, or to nullptr when there is none: one pass over the input for
// both.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, const char16_t* literal,
                               int32_t length, const char16_t*& found);

}  // namespace regexpr
