// Engine-internal: the block loops of the input scans, written once over a
// set of vector operations and compiled twice: with SSE2 (MatchScan.cpp,
// the x86-64 baseline) and with AVX2 (MatchScanAvx2.cpp, chosen at run
// time where the processor has it).
//
// Each loop looks at whole blocks only, never reading a unit at or past the
// end it is given, and stops at the first block that holds a hit. It
// returns the hit, or nullptr with `p` at the first position it has not
// looked at; the caller finishes the rest one unit at a time. Everything
// here is a template over the operations or has internal linkage, so that
// no function compiled for AVX2 can stand in for one that the other file
// uses on a processor without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace regexpr {
namespace scan {

// A literal whose unit k is units[k] or others[k] (the same unit twice for
// an exact literal), filtered at two offsets: `first` and `second`.
struct LiteralView {
  const char16_t* units;
  const char16_t* others;
  int32_t length;
  int32_t first, second;
  bool exact;  // others == units
};

// A few literals, each filtered on its own two units (a small set of
// literal prefixes): the positions where one of them may begin.
struct LiteralSetView {
  static constexpr int32_t kMax = 4;
  LiteralView lits[kMax];
  int32_t count;
  int32_t length;  // the longest literal's
};

// A set of literal prefixes for the fingerprint filter: prefix i is
// units[start[i] .. start[i] + length[i]) (each unit or its other case) and
// belongs to bucket i % 8. The filter tables hold, for each of the first
// `width` offsets, the buckets that accept a low and a high nibble of the
// unit's byte (the unit saturated to 0..255, as the filter packs it).
struct PrefixView {
  const char16_t* units;
  const char16_t* others;
  const int32_t* start;
  const int32_t* length;
  int32_t count;
  int32_t width;
  const uint8_t (*low)[32];
  const uint8_t (*high)[32];
};

// Where the occurrences of a literal are noted: positions from `base`, at
// most `cap`; `full` once one more was found.
struct Notes {
  const char16_t* base;
  int32_t* at;
  size_t count, cap;
  bool full;
};

// Where the scans that copy what they read store it: the unit at `from + k`
// to `to + k`.
struct CopyTo {
  char16_t* to;
  const char16_t* from;
  char16_t* At(const char16_t* p) const { return to + (p - from); }
};

// The block loops compiled with AVX2 (MatchScanAvx2.cpp), each one of the
// loops below or the fingerprint filter of a prefix set.
const char16_t* FindUnitAvx2(const char16_t*& p, const char16_t* to, char16_t c);
const char16_t* FindAnyAvx2(const char16_t*& p, const char16_t* to, const char16_t* units, size_t n);
const char16_t* FindInRangesAvx2(const char16_t*& p, const char16_t* to, const char16_t* low,
                                 const char16_t* span, size_t n);
const char16_t* FindLiteralAvx2(const char16_t*& p, const char16_t* last, const LiteralView& lit);
const char16_t* FindZeroOrLiteralAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                      const char16_t*& found);
const char16_t* FindZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                   Notes& notes);
const char16_t* FindUnitPairAvx2(const char16_t*& p, const char16_t* last, char16_t a, int32_t distance,
                                 char16_t b);
const char16_t* FindLiteralSetAvx2(const char16_t*& p, const char16_t* last, const LiteralSetView& set);
const char16_t* FindZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralSetView& set,
                                   Notes& notes);
// The same scans for the terminator that also copy each block they read.
const char16_t* CopyToZeroAvx2(const char16_t*& p, const char16_t* to, const CopyTo& copy);
const char16_t* CopyZeroOrLiteralAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                      const char16_t*& found, const CopyTo& copy);
const char16_t* CopyZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                   Notes& notes, const CopyTo& copy);
const char16_t* CopyZeroNotingAvx2(const char16_t*& p, const char16_t* to, const LiteralSetView& set,
                                   Notes& notes, const CopyTo& copy);
const char16_t* FindPrefixAvx2(const char16_t*& p, const char16_t* to, const PrefixView& set);

namespace {

// Whether the literal's units all occur at `at` (each as either case).
inline bool Matches(const char16_t* at, const char16_t* units, const char16_t* others, int32_t length,
                    bool exact) {
  if (exact) return std::memcmp(at, units, static_cast<size_t>(length) * sizeof(char16_t)) == 0;
  for (int32_t k = 0; k < length; ++k) {
    if (at[k] != units[k] && at[k] != others[k]) return false;
  }
  return true;
}

// Whether prefix i of the set occurs at `at`, which has `room` units
// before the end.
inline bool PrefixAt(const PrefixView& set, int32_t i, const char16_t* at, int64_t room) {
  const int32_t length = set.length[i];
  if (room < length) return false;
  return Matches(at, set.units + set.start[i], set.others + set.start[i], length, false);
}

// The first position of the mask (two bits per unit) in block `at` where
// the check holds, or nullptr.
template <class Check>
inline const char16_t* FirstVerified(const char16_t* at, uint32_t mask, const Check& check) {
  for (; mask != 0; mask &= mask - 1, mask &= mask - 1) {
    const char16_t* candidate = at + (__builtin_ctz(mask) >> 1);
    if (check(candidate)) return candidate;
  }
  return nullptr;
}

template <class Ops>
inline const char16_t* FindUnitBlocks(const char16_t*& p, const char16_t* to, char16_t c) {
  constexpr int kN = Ops::kUnits;
  const auto needle = Ops::Splat(c);
  // Two blocks per round: one test of the combined mask.
  for (; to - p >= 2 * kN; p += 2 * kN) {
    const auto ea = Ops::Eq(Ops::Load(p), needle);
    const auto eb = Ops::Eq(Ops::Load(p + kN), needle);
    if (Ops::Mask(Ops::Or(ea, eb)) == 0) continue;
    const uint32_t ma = Ops::Mask(ea);
    if (ma != 0) return p + (__builtin_ctz(ma) >> 1);
    return p + kN + (__builtin_ctz(Ops::Mask(eb)) >> 1);
  }
  for (; to - p >= kN; p += kN) {
    const uint32_t m = Ops::Mask(Ops::Eq(Ops::Load(p), needle));
    if (m != 0) return p + (__builtin_ctz(m) >> 1);
  }
  return nullptr;
}

// Up to eight units, each compared with every block.
template <class Ops>
inline const char16_t* FindAnyBlocks(const char16_t*& p, const char16_t* to, const char16_t* units,
                                     size_t n) {
  constexpr int kN = Ops::kUnits;
  typename Ops::V needles[8];
  for (size_t i = 0; i < n; ++i) needles[i] = Ops::Splat(units[i]);
  for (; to - p >= kN; p += kN) {
    const auto a = Ops::Load(p);
    auto hit = Ops::Eq(a, needles[0]);
    for (size_t i = 1; i < n; ++i) hit = Ops::Or(hit, Ops::Eq(a, needles[i]));
    const uint32_t m = Ops::Mask(hit);
    if (m != 0) return p + (__builtin_ctz(m) >> 1);
  }
  return nullptr;
}

// Up to four ranges of units: unit u is in range i when u - low[i] is at
// most span[i] (as unsigned 16-bit values), that is, when subtracting
// span[i] with unsigned saturation from u - low[i] leaves zero.
template <class Ops>
inline const char16_t* FindInRangesBlocks(const char16_t*& p, const char16_t* to, const char16_t* low,
                                          const char16_t* span, size_t n) {
  constexpr int kN = Ops::kUnits;
  typename Ops::V lows[4], spans[4];
  for (size_t i = 0; i < n; ++i) {
    lows[i] = Ops::Splat(low[i]);
    spans[i] = Ops::Splat(span[i]);
  }
  const auto zero = Ops::Zero();
  for (; to - p >= kN; p += kN) {
    const auto a = Ops::Load(p);
    auto hit = Ops::Eq(Ops::SubSat(Ops::Sub(a, lows[0]), spans[0]), zero);
    for (size_t i = 1; i < n; ++i)
      hit = Ops::Or(hit, Ops::Eq(Ops::SubSat(Ops::Sub(a, lows[i]), spans[i]), zero));
    const uint32_t m = Ops::Mask(hit);
    if (m != 0) return p + (__builtin_ctz(m) >> 1);
  }
  return nullptr;
}

// The filter of a literal: the positions of a block where both filter
// units agree.
template <class Ops>
struct LiteralFilter {
  explicit LiteralFilter(const LiteralView& lit)
      : lit(lit),
        length(lit.length),
        a1(Ops::Splat(lit.units[lit.first])),
        b1(Ops::Splat(lit.others[lit.first])),
        a2(Ops::Splat(lit.units[lit.second])),
        b2(Ops::Splat(lit.others[lit.second])) {}
  typename Ops::V operator()(const char16_t* at) const {
    const auto x = Ops::Load(at + lit.first), y = Ops::Load(at + lit.second);
    if (lit.exact) return Ops::And(Ops::Eq(x, a1), Ops::Eq(y, a2));
    return Ops::And(Ops::Or(Ops::Eq(x, a1), Ops::Eq(x, b1)), Ops::Or(Ops::Eq(y, a2), Ops::Eq(y, b2)));
  }
  // Whether the literal occurs at a candidate (which has room for it).
  bool Verify(const char16_t* at) const { return Matches(at, lit.units, lit.others, lit.length, lit.exact); }
  const LiteralView& lit;
  int32_t length;  // the units looked at from a position
  typename Ops::V a1, b1, a2, b2;
};

// Two units at a fixed distance: `a` at a position and `b` `distance`
// units after it (no more to check).
template <class Ops>
struct UnitPairFilter {
  UnitPairFilter(char16_t a, int32_t distance, char16_t b)
      : length(distance + 1), distance(distance), a(Ops::Splat(a)), b(Ops::Splat(b)) {}
  typename Ops::V operator()(const char16_t* at) const {
    return Ops::And(Ops::Eq(Ops::Load(at), a), Ops::Eq(Ops::Load(at + distance), b));
  }
  bool Verify(const char16_t*) const { return true; }
  int32_t length, distance;
  typename Ops::V a, b;
};

// The filters of a few literals together: a candidate of any of them.
template <class Ops>
struct LiteralSetFilter {
  explicit LiteralSetFilter(const LiteralSetView& set) : set(set), length(set.length) {
    for (int32_t i = 0; i < set.count; ++i) {
      const LiteralView& lit = set.lits[i];
      a1[i] = Ops::Splat(lit.units[lit.first]);
      b1[i] = Ops::Splat(lit.others[lit.first]);
      a2[i] = Ops::Splat(lit.units[lit.second]);
      b2[i] = Ops::Splat(lit.others[lit.second]);
    }
  }
  typename Ops::V operator()(const char16_t* at) const {
    auto any = One(0, at);
    for (int32_t i = 1; i < set.count; ++i) any = Ops::Or(any, One(i, at));
    return any;
  }
  typename Ops::V One(int32_t i, const char16_t* at) const {
    const LiteralView& lit = set.lits[i];
    const auto x = Ops::Load(at + lit.first), y = Ops::Load(at + lit.second);
    return Ops::And(Ops::Or(Ops::Eq(x, a1[i]), Ops::Eq(x, b1[i])),
                    Ops::Or(Ops::Eq(y, a2[i]), Ops::Eq(y, b2[i])));
  }
  // Whether one of the literals occurs at a candidate (which has room for
  // the longest).
  bool Verify(const char16_t* at) const {
    for (int32_t i = 0; i < set.count; ++i) {
      const LiteralView& lit = set.lits[i];
      if (Matches(at, lit.units, lit.others, lit.length, lit.exact)) return true;
    }
    return false;
  }
  const LiteralSetView& set;
  int32_t length;
  typename Ops::V a1[LiteralSetView::kMax], b1[LiteralSetView::kMax], a2[LiteralSetView::kMax],
      b2[LiteralSetView::kMax];
};

// The literal's two filter units compared at a block of positions at once;
// the whole literal only where both agree. Positions up to `last`.
template <class Ops, class Filter>
inline const char16_t* FindFilteredBlocks(const char16_t*& p, const char16_t* last,
                                          const Filter& candidates) {
  constexpr int kN = Ops::kUnits;
  auto check = [&](const char16_t* at) { return candidates.Verify(at); };
  for (; last - p >= 2 * kN - 1; p += 2 * kN) {
    const auto c0 = candidates(p), c1 = candidates(p + kN);
    if (Ops::Mask(Ops::Or(c0, c1)) == 0) continue;
    if (const char16_t* at = FirstVerified(p, Ops::Mask(c0), check)) return at;
    if (const char16_t* at = FirstVerified(p + kN, Ops::Mask(c1), check)) return at;
  }
  for (; last - p >= kN - 1; p += kN) {
    if (const char16_t* at = FirstVerified(p, Ops::Mask(candidates(p)), check)) return at;
  }
  return nullptr;
}

template <class Ops>
inline const char16_t* FindLiteralBlocks(const char16_t*& p, const char16_t* last, const LiteralView& lit) {
  return FindFilteredBlocks<Ops>(p, last, LiteralFilter<Ops>(lit));
}

// Unit a with unit b `distance` units after it: positions up to `last`.
template <class Ops>
inline const char16_t* FindUnitPairBlocks(const char16_t*& p, const char16_t* last, char16_t a,
                                          int32_t distance, char16_t b) {
  return FindFilteredBlocks<Ops>(p, last, UnitPairFilter<Ops>(a, distance, b));
}

// The same for a few literals: positions up to `last`, where the longest
// fits.
template <class Ops>
inline const char16_t* FindLiteralSetBlocks(const char16_t*& p, const char16_t* last,
                                            const LiteralSetView& set) {
  return FindFilteredBlocks<Ops>(p, last, LiteralSetFilter<Ops>(set));
}

// The first U+0000 in [p, to) a block at a time, or nullptr with `p` at
// the first position not looked at; each block looked at is also stored
// where `copy` puts it (a copy made in the same pass), so that every unit
// before `p` is copied when it returns.
template <class Ops>
inline const char16_t* CopyToZeroBlocks(const char16_t*& p, const char16_t* to, const CopyTo& copy) {
  constexpr int kN = Ops::kUnits;
  const auto zero = Ops::Zero();
  for (; to - p >= 2 * kN; p += 2 * kN) {
    const auto a = Ops::Load(p), b = Ops::Load(p + kN);
    Ops::Store(copy.At(p), a);
    Ops::Store(copy.At(p + kN), b);
    const auto ea = Ops::Eq(a, zero), eb = Ops::Eq(b, zero);
    if (Ops::Mask(Ops::Or(ea, eb)) == 0) continue;
    const uint32_t ma = Ops::Mask(ea);
    if (ma != 0) return p + (__builtin_ctz(ma) >> 1);
    return p + kN + (__builtin_ctz(Ops::Mask(eb)) >> 1);
  }
  for (; to - p >= kN; p += kN) {
    const auto a = Ops::Load(p);
    Ops::Store(copy.At(p), a);
    const uint32_t m = Ops::Mask(Ops::Eq(a, zero));
    if (m != 0) return p + (__builtin_ctz(m) >> 1);
  }
  return nullptr;
}

// The terminator U+0000 and the first occurrence of the literal together
// (the short inputs' scan: no notes), a block of
// positions at a time, up to the first terminator: a hit is either the
// terminator (`found` stays nullptr) or the first occurrence of the literal
// before it (`found` set). `to` is the end of the buffer. With kCopy, each
// block looked at is also copied, as by CopyToZeroBlocks.
template <class Ops, bool kCopy = false>
inline const char16_t* FindZeroOrLiteralBlocks(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                               const char16_t*& found, const CopyTo& copy = {}) {
  constexpr int kN = Ops::kUnits;
  const auto zero = Ops::Zero();
  const auto a1 = Ops::Splat(lit.units[lit.first]), a2 = Ops::Splat(lit.units[lit.second]);
  auto check = [&](const char16_t* at) { return Matches(at, lit.units, lit.others, lit.length, true); };
  for (; to - p >= kN + lit.length - 1; p += kN) {
    const auto block = Ops::Load(p);
    if constexpr (kCopy) Ops::Store(copy.At(p), block);
    const uint32_t mz = Ops::Mask(Ops::Eq(block, zero));
    const uint32_t mc =
        Ops::Mask(Ops::And(Ops::Eq(Ops::Load(p + lit.first), a1), Ops::Eq(Ops::Load(p + lit.second), a2)));
    if ((mz | mc) == 0) continue;
    // A literal holds no U+0000: one that begins before the terminator ends
    // before it.
    const uint32_t before = mz != 0 ? (uint32_t{1} << __builtin_ctz(mz)) - 1 : ~uint32_t{0};
    if (const char16_t* at = FirstVerified(p, mc & before, check)) {
      found = at;
      return at;
    }
    if (mz != 0) return p + (__builtin_ctz(mz) >> 1);
  }
  return nullptr;
}

// Notes the literal's occurrences among the candidates `mc` of the block at
// `at` (two mask bits per unit) that come before its first U+0000 (`mz`),
// and returns that terminator, or nullptr. When the notes are full, sets
// `p` to the occurrence that did not fit and returns nullptr.
template <class Filter>
inline const char16_t* NoteBlock(const char16_t* at, uint32_t mz, uint32_t mc, const Filter& filter,
                                 Notes& notes, const char16_t*& p) {
  const uint32_t before = mz != 0 ? (uint32_t{1} << __builtin_ctz(mz)) - 1 : ~uint32_t{0};
  for (uint32_t m = mc & before; m != 0; m &= m - 1, m &= m - 1) {
    const char16_t* candidate = at + (__builtin_ctz(m) >> 1);
    if (!filter.Verify(candidate)) continue;
    if (notes.count == notes.cap) {
      notes.full = true;
      p = candidate;
      return nullptr;
    }
    notes.at[notes.count++] = static_cast<int32_t>(candidate - notes.base);
  }
  return mz != 0 ? at + (__builtin_ctz(mz) >> 1) : nullptr;
}

// The terminator U+0000 and the literal together, a block of positions at
// a time (two per round, one test for both), up to the first terminator:
// returns the terminator, with every occurrence of the literal before it
// noted; or nullptr with `p` at the first position not looked at (the
// occurrence that did not fit when the notes are full). A literal holds
// no U+0000: one that begins before the terminator ends before it. `to`
// is the end of the buffer. With kCopy, each block looked at is also
// copied, as by CopyToZeroBlocks (the notes' first block included when
// they run full).
template <class Ops, bool kCopy, class Filter>
inline const char16_t* FindZeroNotingFiltered(const char16_t*& p, const char16_t* to,
                                              const Filter& candidates, Notes& notes, const CopyTo& copy) {
  constexpr int kN = Ops::kUnits;
  const auto zero = Ops::Zero();
  const int32_t length = candidates.length;
  for (; to - p >= 2 * kN + length - 1; p += 2 * kN) {
    const auto v0 = Ops::Load(p), v1 = Ops::Load(p + kN);
    if constexpr (kCopy) {
      Ops::Store(copy.At(p), v0);
      Ops::Store(copy.At(p + kN), v1);
    }
    const auto z0 = Ops::Eq(v0, zero), z1 = Ops::Eq(v1, zero);
    const auto c0 = candidates(p), c1 = candidates(p + kN);
    if (Ops::Mask(Ops::Or(Ops::Or(z0, z1), Ops::Or(c0, c1))) == 0) continue;
    if (const char16_t* hit = NoteBlock(p, Ops::Mask(z0), Ops::Mask(c0), candidates, notes, p)) return hit;
    if (notes.full) return nullptr;
    if (const char16_t* hit = NoteBlock(p + kN, Ops::Mask(z1), Ops::Mask(c1), candidates, notes, p))
      return hit;
    if (notes.full) return nullptr;
  }
  for (; to - p >= kN + length - 1; p += kN) {
    const auto v = Ops::Load(p);
    if constexpr (kCopy) Ops::Store(copy.At(p), v);
    const uint32_t mz = Ops::Mask(Ops::Eq(v, zero)), mc = Ops::Mask(candidates(p));
    if ((mz | mc) == 0) continue;
    if (const char16_t* hit = NoteBlock(p, mz, mc, candidates, notes, p)) return hit;
    if (notes.full) return nullptr;
  }
  return nullptr;
}

template <class Ops, bool kCopy = false>
inline const char16_t* FindZeroNotingBlocks(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                            Notes& notes, const CopyTo& copy = {}) {
  return FindZeroNotingFiltered<Ops, kCopy>(p, to, LiteralFilter<Ops>(lit), notes, copy);
}

template <class Ops, bool kCopy = false>
inline const char16_t* FindZeroNotingBlocks(const char16_t*& p, const char16_t* to, const LiteralSetView& set,
                                            Notes& notes, const CopyTo& copy = {}) {
  return FindZeroNotingFiltered<Ops, kCopy>(p, to, LiteralSetFilter<Ops>(set), notes, copy);
}

// The scans above that also copy what they read (kCopy).
template <class Ops>
inline const char16_t* CopyZeroOrLiteralBlocks(const char16_t*& p, const char16_t* to, const LiteralView& lit,
                                               const char16_t*& found, const CopyTo& copy) {
  return FindZeroOrLiteralBlocks<Ops, true>(p, to, lit, found, copy);
}

template <class Ops, class View>
inline const char16_t* CopyZeroNotingBlocks(const char16_t*& p, const char16_t* to, const View& view,
                                            Notes& notes, const CopyTo& copy) {
  return FindZeroNotingBlocks<Ops, true>(p, to, view, notes, copy);
}

}  // namespace
}  // namespace scan
}  // namespace regexpr
