// Engine-internal: scans of the input for one unit, a literal, a set of
// units, a set of literal prefixes or the text's terminator (MatchScan.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace regexpr {

namespace scan {
struct PrefixView;
struct LiteralSetView;
}  // namespace scan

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
  const std::u16string& Units() const { return units_; }
  const std::u16string& Others() const { return others_; }

 private:
  friend class LiteralNotes;
  std::u16string units_, others_;
  int32_t first_ = 0, second_ = 0;  // the offsets of the two units compared first
  bool exact_ = true;               // others_ == units_
};

// The occurrences of a literal in a text, noted by the pass that finds the
// text's terminator: a search over a large text then reads it once, not
// once for its length and again for the literal. The notes hold every
// occurrence before the terminator, unless there were more than they may
// hold: they then tell only the first, and a search scans the text.
class PrefixSet;
// A text read at `from` and copied to `to` by the pass that reads it.
struct TextCopy {
  const char16_t* from = nullptr;
  char16_t* to = nullptr;
};
class LiteralNotes {
 public:
  // Finds the first U+0000 in [text, limit) (limit when none) and notes the
  // occurrences of `literal` (at least one unit) before it, if there are at
  // most `cap`. Given a copy, the pass reads the text at copy.from and
  // copies at least the units before its end to copy.to, which is `text`.
  const char16_t* FindZero(const char16_t* text, const char16_t* limit, const LiteralScan& literal,
                           size_t cap, TextCopy copy = {});
  // The same for the occurrences of any of the prefixes (a set that
  // Paired()).
  const char16_t* FindZero(const char16_t* text, const char16_t* limit, const PrefixSet& prefixes, size_t cap,
                           TextCopy copy = {});
  void Clear() { text_ = nullptr; }
  // The text the notes were taken over (nullptr when there are none): a
  // quick test before Hold.
  const char16_t* Text() const { return text_; }
  // Whether the notes were taken over the text at `text` that ends at
  // `end`, for the literal `units` (each unit or its unit in `others`).
  bool Hold(const char16_t* text, const char16_t* end, const char16_t* units, const char16_t* others,
            int32_t length) const;
  bool Hold(const char16_t* text, const char16_t* end, const PrefixSet& prefixes) const;
  // Whether the notes tell anything past the first occurrence (they did
  // not run full).
  bool Complete() const { return upTo_ != text_ || text_ == end_; }
  // The first occurrence, or nullptr when there is none (told even when
  // the notes ran full).
  const char16_t* First() const { return first_; }
  // The first position in [from, end) where the literal occurs (`end` when
  // none), from the notes where they tell it, else by `scan(from, end)`.
  template <class Scan>
  const char16_t* Find(const char16_t* from, const Scan& scan) const {
    if (from < upTo_) {
      const int32_t i = Next(static_cast<int32_t>(from - text_));
      if (i >= 0) return text_ + i;
      from = upTo_;
    }
    return scan(from, end_);
  }

 private:
  // The first noted position at or after `from`, or -1.
  int32_t Next(int32_t from) const;
  template <class View>
  const char16_t* Take(const char16_t* text, const char16_t* limit, const View& view, size_t cap,
                       TextCopy copy);
  const char16_t* text_ = nullptr;
  const char16_t* end_ = nullptr;
  const char16_t* upTo_ = nullptr;  // the occurrences before it are noted
  const char16_t* first_ = nullptr;
  std::u16string units_, others_;  // the literals one after the other
  std::vector<int32_t> lengths_;
  std::unique_ptr<int32_t[]> at_;  // the occurrences' positions from text_, in order
  size_t count_ = 0, capacity_ = 0;
  mutable size_t cursor_ = 0;  // where the last look-up ended
};

// A set of literal prefixes to search for (an alternation of literals),
// each unit in one of two cases. A few prefixes are filtered as literals
// are, each on two of its rarest units, a block of positions at once. For
// more, where the processor has AVX2, a fingerprint of the first two or
// three units of 32 positions at once filters the positions; elsewhere, the
// positions that hold a possible first unit. Every candidate is compared
// with the prefixes in full.
class PrefixSet {
 public:
  static constexpr size_t kMaxPrefixes = 64;
  static constexpr int32_t kMinLength = 2;
  static constexpr int64_t kPairedFrom = 256;  // the shortest range the pair filters scan
  // Prefixes of at least kMinLength units, at most kMaxPrefixes; `others`
  // as for LiteralScan, one per prefix (empty for an exact one).
  void Assign(const std::vector<std::u16string>& units, const std::vector<std::u16string>& others);
  // The first position in [from, to) where a prefix occurs in full before
  // `to`, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;
  size_t Size() const { return length_.size(); }
  // Whether the set is few enough to filter each prefix on its own two
  // rarest units (and to be noted by LiteralNotes).
  bool Paired() const { return !first_.empty(); }

 private:
  friend class LiteralNotes;
  void PairView(scan::LiteralSetView& set) const;
  bool At(size_t i, const char16_t* at, const char16_t* to) const;
  // The AVX2 filter over a copy of [from, to), which is too short for it.
  const char16_t* FindPrefixInCopy(const char16_t* from, const char16_t* to,
                                   const scan::PrefixView& set) const;
  std::u16string units_, others_;  // the prefixes one after the other
  bool zeroUnit_ = false;          // a prefix holds U+0000 (a case inversion gave it)
  std::vector<int32_t> start_, length_;
  int32_t width_ = 0;                    // the units the fingerprint looks at
  UnitSet firsts_;                       // the units a prefix can begin with
  std::vector<int32_t> first_, second_;  // Paired(): each prefix's filter offsets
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

// The first position in [from, to) that holds a and has b `distance` (at
// least 1) units after it, before `to`; or `to`.
const char16_t* FindUnitPair(const char16_t* from, const char16_t* to, char16_t a, int32_t distance,
                             char16_t b);
// Finds the first U+0000 in [from, limit) (limit when there is none) and
// sets `found` to the first occurrence of the `length` units of `literal`
// before it, or to nullptr when there is none: one pass over the input for
// both. Given `copy`, the pass also copies at least the units before the
// end there.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, const char16_t* literal,
                               int32_t length, const char16_t*& found, char16_t* copy = nullptr);
// The first U+0000 in [from, to), or `to`; the units before it (at least)
// copied to `copy` in the same pass.
const char16_t* CopyToZero(const char16_t* from, const char16_t* to, char16_t* copy);

}  // namespace regexpr
