// The scans of the input that the search and its checks use: one 16-bit
// unit, a set of units, a literal (two of its units compared at many
// positions at once, the whole literal only where both agree), a set of
// literal prefixes, and the text's terminator together with a literal.
// That last pass can also note every occurrence of the literal (as
// positions, while they are sparse): the searches over a large text then
// jump from note to note instead of reading the text a second time,
// fetching the text at the next few notes ahead of the search.
//
// The block loops are in MatchScanKernels.h. Each scan runs them with AVX2
// (sixteen units at a time) when the processor has it, else with SSE2
// (eight at a time, every x86-64 processor has it), else not at all, and
// finishes the units that make no whole block one at a time. All three
// ways give the same answer: the first position in the range that
// qualifies.
#include "MatchScan.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "MatchScanKernels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace regexpr {

namespace {

#ifdef __SSE2__
struct Sse2Ops {
  using V = __m128i;
  static constexpr int kUnits = 8;
  static V Load(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(char16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V Splat(char16_t c) { return _mm_set1_epi16(static_cast<short>(c)); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V SubSat(V a, V b) { return _mm_subs_epu16(a, b); }
  static uint32_t Mask(V v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
};
#endif

ScanLevel level = ScanLevel::kWidest;

// Whether the AVX2 loops may run: built for them, the processor has them
// and the level allows them.
[[maybe_unused]] bool UseAvx2() {
#if defined(REGEXPR_SCAN_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has && level == ScanLevel::kWidest;
#else
  return false;
#endif
}

// Runs the AVX2 loop, then the SSE2 one over what it left (a block of
// eight may remain), and returns the first hit; nullptr when neither may
// run or neither hit.
#if defined(REGEXPR_SCAN_AVX2)
#define REGEXPR_BLOCKS(avx2, sse2, ...)                                             \
  [&]() -> const char16_t* {                                                        \
    if (UseAvx2()) {                                                                \
      if (const char16_t* hit = scan::avx2(__VA_ARGS__)) return hit;                \
    }                                                                               \
    return level != ScanLevel::kPlain ? scan::sse2<Sse2Ops>(__VA_ARGS__) : nullptr; \
  }()
#elif defined(__SSE2__)
#define REGEXPR_BLOCKS(avx2, sse2, ...) \
  (level != ScanLevel::kPlain ? scan::sse2<Sse2Ops>(__VA_ARGS__) : nullptr)
#else
template <class... Args>
const char16_t* NoBlocks(const Args&...) {
  return nullptr;
}
#define REGEXPR_BLOCKS(avx2, sse2, ...) NoBlocks(__VA_ARGS__)
#endif

// After the block loops, which leave fewer units than an SSE2 block at p
// and no hit before it: the range's last block looked at again (it overlaps
// units without a hit, so its first hit is the range's), instead of a loop
// over single units; this is most of a short text's scan. Returns the hit,
// `to` when there is none, or nullptr when the range is shorter than a
// block and the caller must finish it one unit at a time. `blocks(ops, q)`
// runs the block loop of the operations `ops` (SSE2's) from q.
template <class Blocks>
const char16_t* LastBlock(const char16_t* from, const char16_t* p, const char16_t* to, const Blocks& blocks) {
  if (p == to) return to;
#ifdef __SSE2__
  if (level == ScanLevel::kPlain || to - from < Sse2Ops::kUnits) return nullptr;
  const char16_t* q = to - Sse2Ops::kUnits;
  const char16_t* hit = blocks(Sse2Ops{}, q);
  return hit != nullptr ? hit : to;
#else
  (void)from;
  (void)blocks;
  return nullptr;
#endif
}

// Units from the most common in English text and source code to the rarest
// listed; units not listed are rarer still.
constexpr char16_t kByFrequency[] =
    u" e\ntaoinsrlhdcupmfgy.bw,_v-k/=T0S\"1()AICE:P2RN;DMLO>'<B3xH#F*G94j5W867{}[]zqUVK&$Y!|J%@X?Q+Z~^`\\\t";

}  // namespace

void SetScanLevel(ScanLevel l) {
  level = l;
}

int UnitRarity(char16_t c) {
  static constexpr auto kRanks = [] {
    constexpr int listed = static_cast<int>(sizeof(kByFrequency) / sizeof(char16_t)) - 1;
    std::array<uint8_t, 128> r{};
    r.fill(static_cast<uint8_t>(listed));
    for (int i = listed - 1; i >= 0; --i) r[kByFrequency[i]] = static_cast<uint8_t>(i);
    return r;
  }();
  return c < 128 ? kRanks[c] : 128;
}

const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c) {
  const char16_t* p = from;
  if (const char16_t* hit = REGEXPR_BLOCKS(FindUnitAvx2, FindUnitBlocks, p, to, c)) return hit;
  auto blocks = [&](auto ops, const char16_t*& q) { return scan::FindUnitBlocks<decltype(ops)>(q, to, c); };
  if (const char16_t* hit = LastBlock(from, p, to, blocks)) return hit;
  for (; p < to; ++p) {
    if (*p == c) return p;
  }
  return to;
}

const char16_t* FindUnitPair(const char16_t* from, const char16_t* to, char16_t a, int32_t distance,
                             char16_t b) {
  if (to - from <= distance) return to;
  const char16_t* const last = to - distance - 1;  // the last position where both fit
  const char16_t* p = from;
  if (const char16_t* hit = REGEXPR_BLOCKS(FindUnitPairAvx2, FindUnitPairBlocks, p, last, a, distance, b))
    return hit;
  for (; p <= last; ++p) {
    if (*p == a && p[distance] == b) return p;
  }
  return to;
}

namespace {

// The two offsets of a literal whose units are the rarest (a pair of cases
// counts as its commoner unit), the rarest first; different units where the
// literal has two.
void ChooseFilter(const char16_t* units, const char16_t* others, int32_t length, int32_t& first,
                  int32_t& second) {
  auto rarity = [&](int32_t k) { return std::min(UnitRarity(units[k]), UnitRarity(others[k])); };
  first = 0;
  for (int32_t k = 1; k < length; ++k) {
    if (rarity(k) > rarity(first)) first = k;
  }
  second = first == 0 ? length - 1 : 0;
  for (int32_t k = 0; k < length; ++k) {
    if (k == first) continue;
    const bool distinct = units[k] != units[first];
    const bool secondDistinct = units[second] != units[first];
    if (distinct != secondDistinct ? distinct : rarity(k) > rarity(second)) second = k;
  }
}

// The literal's occurrences in [from, to), with the filter offsets chosen.
const char16_t* FindLiteralView(const char16_t* from, const char16_t* to, const scan::LiteralView& lit) {
  if (to - from < lit.length) return to;
  const char16_t* const last = to - lit.length;  // the last position where the literal fits
  const char16_t* p = from;
  if (const char16_t* hit = REGEXPR_BLOCKS(FindLiteralAvx2, FindLiteralBlocks, p, last, lit)) return hit;
  const char16_t a = lit.units[lit.first], b = lit.others[lit.first];
  for (; p <= last; ++p) {
    const char16_t c = p[lit.first];
    if ((c == a || c == b) && scan::Matches(p, lit.units, lit.others, lit.length, lit.exact)) return p;
  }
  return to;
}

}  // namespace

const char16_t* FindLiteral(const char16_t* from, const char16_t* to, const char16_t* literal,
                            int32_t length) {
  if (length <= 1) return length == 1 ? FindUnit(from, to, literal[0]) : from;
  // The first and last units: a choice that costs nothing per call.
  const scan::LiteralView lit{literal, literal, length, 0, length - 1, true};
  return FindLiteralView(from, to, lit);
}

void LiteralScan::Assign(std::u16string units, std::u16string others) {
  units_ = std::move(units);
  others_ = others.empty() ? units_ : std::move(others);
  exact_ = units_ == others_;
  first_ = second_ = 0;
  if (units_.size() > 1) ChooseFilter(units_.data(), others_.data(), Length(), first_, second_);
}

const char16_t* LiteralScan::Find(const char16_t* from, const char16_t* to) const {
  const scan::LiteralView lit{units_.data(), others_.data(), Length(), first_, second_, exact_};
  if (lit.length <= 1) {
    if (lit.length == 0) return from;
    if (lit.exact) return FindUnit(from, to, units_[0]);
  }
  return FindLiteralView(from, to, lit);
}

namespace {

// Whether the literal, or one of the set's literals, occurs in full at
// `at`, before `limit`.
bool OccursAt(const scan::LiteralView& lit, const char16_t* at, const char16_t* limit) {
  return (*at == lit.units[0] || *at == lit.others[0]) && limit - at >= lit.length &&
         scan::Matches(at, lit.units, lit.others, lit.length, lit.exact);
}
bool OccursAt(const scan::LiteralSetView& set, const char16_t* at, const char16_t* limit) {
  for (int32_t i = 0; i < set.count; ++i) {
    if (OccursAt(set.lits[i], at, limit)) return true;
  }
  return false;
}

// The fewest units a literal of the view has.
int32_t Shortest(const scan::LiteralView& lit) {
  return lit.length;
}
int32_t Shortest(const scan::LiteralSetView& set) {
  int32_t shortest = set.length;
  for (int32_t i = 0; i < set.count; ++i) shortest = std::min(shortest, set.lits[i].length);
  return shortest;
}

// The first U+0000 in [from, limit) (limit when none), with the literal's
// (or the set's) occurrences before it noted (one pass over the input for
// both); when the notes are full, every occurrence before `upTo` is noted
// and the rest of the input is scanned for the terminator alone.
template <class View>
const char16_t* ZeroNoting(const char16_t* from, const char16_t* limit, const View& lit, scan::Notes& notes,
                           const char16_t*& upTo, char16_t* copy) {
  const char16_t* p = from;
  const scan::CopyTo to{copy, from};
  const char16_t* hit =
      copy != nullptr ? REGEXPR_BLOCKS(CopyZeroNotingAvx2, CopyZeroNotingBlocks, p, limit, lit, notes, to)
                      : REGEXPR_BLOCKS(FindZeroNotingAvx2, FindZeroNotingBlocks, p, limit, lit, notes);
  // Then one position at a time while a literal fits; past that, the
  // terminator alone.
  const int32_t shortest = Shortest(lit);
  for (; hit == nullptr && !notes.full && limit - p >= shortest; ++p) {
    if (copy != nullptr) *to.At(p) = *p;
    if (*p == 0) {
      hit = p;
      break;
    }
    if (!OccursAt(lit, p, limit)) continue;
    if (notes.count == notes.cap) {
      notes.full = true;
      break;
    }
    notes.at[notes.count++] = static_cast<int32_t>(p - notes.base);
  }
  upTo = notes.full ? p : limit;
  if (hit != nullptr) return hit;
  return copy != nullptr ? CopyToZero(p, limit, to.At(p)) : FindUnit(p, limit, 0);
}

}  // namespace

const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, const char16_t* literal,
                               int32_t length, const char16_t*& found, char16_t* copy) {
  found = nullptr;
  const char16_t* p = from;
  const scan::LiteralView lit{literal, literal, length, 0, std::max(length - 1, 0), true};
  const scan::CopyTo to{copy, from};
  const char16_t* hit = nullptr;
  if (length > 0) {
    hit = copy != nullptr
              ? REGEXPR_BLOCKS(CopyZeroOrLiteralAvx2, CopyZeroOrLiteralBlocks, p, limit, lit, found, to)
              : REGEXPR_BLOCKS(FindZeroOrLiteralAvx2, FindZeroOrLiteralBlocks, p, limit, lit, found);
  }
  // Then one position at a time while the literal fits; past that, the
  // terminator alone.
  for (; hit == nullptr && limit - p >= length; ++p) {
    if (copy != nullptr) *to.At(p) = *p;
    if (*p == 0) return p;
    if (*p == literal[0] && scan::Matches(p, literal, literal, length, true)) {
      found = p;
      hit = p;
    }
  }
  // The rest is a plain search for the terminator.
  const char16_t* const rest = hit != nullptr ? hit : p;
  return copy != nullptr ? CopyToZero(rest, limit, to.At(rest)) : FindUnit(rest, limit, 0);
}

const char16_t* CopyToZero(const char16_t* from, const char16_t* to, char16_t* copy) {
  const char16_t* p = from;
  const scan::CopyTo target{copy, from};
  if (const char16_t* hit = REGEXPR_BLOCKS(CopyToZeroAvx2, CopyToZeroBlocks, p, to, target)) return hit;
  for (; p < to; ++p) {
    *target.At(p) = *p;
    if (*p == 0) return p;
  }
  return to;
}

const char16_t* LiteralNotes::FindZero(const char16_t* text, const char16_t* limit,
                                       const LiteralScan& literal, size_t cap, TextCopy copy) {
  const scan::LiteralView lit{literal.units_.data(), literal.others_.data(), literal.Length(),
                              literal.first_,        literal.second_,        literal.exact_};
  units_ = literal.units_;
  others_ = literal.others_;
  lengths_.assign(1, literal.Length());
  return Take(text, limit, lit, cap, copy);
}

const char16_t* LiteralNotes::FindZero(const char16_t* text, const char16_t* limit, const PrefixSet& prefixes,
                                       size_t cap, TextCopy copy) {
  units_ = prefixes.units_;
  others_ = prefixes.others_;
  lengths_ = prefixes.length_;
  scan::LiteralSetView set;
  prefixes.PairView(set);
  return Take(text, limit, set, cap, copy);
}

template <class View>
const char16_t* LiteralNotes::Take(const char16_t* text, const char16_t* limit, const View& view, size_t cap,
                                   TextCopy copy) {
  text_ = text;
  cursor_ = 0;
  if (cap > capacity_) {
    at_.reset(new int32_t[cap]);  // left uninitialised: only what is noted is touched
    capacity_ = cap;
  }
  // Copying from a source, the pass reads it, and its positions (noted
  // from its start) hold for the copy at `text`.
  const char16_t* const from = copy.from != nullptr ? copy.from : text;
  scan::Notes notes{from, at_.get(), 0, cap, false};
  end_ = text + (ZeroNoting(from, from + (limit - text), view, notes, upTo_, copy.to) - from);
  upTo_ = text + (upTo_ - from);
  count_ = notes.count;
  // Full notes stopped at the occurrence that did not fit.
  first_ = count_ != 0 ? text + at_[0] : notes.full ? upTo_ : nullptr;
  // Notes that ran full cover nothing: the search would miss the cache at
  // each of that many occurrences, where scanning the text again costs less.
  upTo_ = notes.full ? text : end_;
  return end_;
}

bool LiteralNotes::Hold(const char16_t* text, const char16_t* end, const char16_t* units,
                        const char16_t* others, int32_t length) const {
  return text_ == text && end_ == end && lengths_.size() == 1 &&
         units_.size() == static_cast<size_t>(length) &&
         units_.compare(0, units_.size(), units, static_cast<size_t>(length)) == 0 &&
         others_.compare(0, others_.size(), others, static_cast<size_t>(length)) == 0;
}

bool LiteralNotes::Hold(const char16_t* text, const char16_t* end, const PrefixSet& prefixes) const {
  return text_ == text && end_ == end && lengths_ == prefixes.length_ && units_ == prefixes.units_ &&
         others_ == prefixes.others_;
}

int32_t LiteralNotes::Next(int32_t from) const {
  // Searches mostly ask in increasing order: a few steps on from the last
  // answer, else a binary search.
  const int32_t* at = at_.get();
  size_t i = cursor_ <= count_ && (cursor_ == 0 || at[cursor_ - 1] < from) ? cursor_ : 0;
  for (size_t steps = 0; i < count_ && at[i] < from; ++i) {
    if (++steps == 8) {
      i = static_cast<size_t>(std::lower_bound(at + i, at + count_, from) - at);
      break;
    }
  }
  cursor_ = i;
  if (i >= count_) return -1;
  // The text at the next few occurrences: the pass that noted them has
  // long left it, and the search will look there soon.
  for (size_t k = i + 1; k < count_ && k <= i + 4; k += 3) __builtin_prefetch(text_ + at[k]);
  return at[i];
}

void UnitSet::Assign(std::vector<char16_t> units) {
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  units_ = std::move(units);
  bits_.clear();
  rangeLow_.clear();
  rangeSpan_.clear();
  if (units_.size() <= kListed) return;
  bits_.assign(size_t{1} << 10, 0);
  for (char16_t c : units_) bits_[c >> 6] |= uint64_t{1} << (c & 63);
  // The runs of consecutive units, scanned as ranges when there are few.
  for (size_t i = 0; i < units_.size();) {
    size_t j = i + 1;
    while (j < units_.size() && units_[j] == units_[j - 1] + 1) ++j;
    if (rangeLow_.size() == kRanges) {
      rangeLow_.clear();
      rangeSpan_.clear();
      return;
    }
    rangeLow_.push_back(units_[i]);
    rangeSpan_.push_back(static_cast<char16_t>(units_[j - 1] - units_[i]));
    i = j;
  }
}

const char16_t* UnitSet::Find(const char16_t* from, const char16_t* to) const {
  const char16_t* p = from;
  if (units_.empty()) return to;
  if (bits_.empty()) {
    if (units_.size() == 1) return FindUnit(from, to, units_[0]);
    if (const char16_t* hit =
            REGEXPR_BLOCKS(FindAnyAvx2, FindAnyBlocks, p, to, units_.data(), units_.size())) {
      return hit;
    }
    auto blocks = [&](auto ops, const char16_t*& q) -> const char16_t* {
      const size_t n = units_.size();
      if (n < 2 || n > kListed) return nullptr;  // cannot be: set apart above
      return scan::FindAnyBlocks<decltype(ops)>(q, to, units_.data(), n);
    };
    if (const char16_t* hit = LastBlock(from, p, to, blocks)) return hit;
  } else if (!rangeLow_.empty()) {
    if (const char16_t* hit = REGEXPR_BLOCKS(FindInRangesAvx2, FindInRangesBlocks, p, to, rangeLow_.data(),
                                             rangeSpan_.data(), rangeLow_.size())) {
      return hit;
    }
    auto blocks = [&](auto ops, const char16_t*& q) -> const char16_t* {
      const size_t n = rangeLow_.size();
      if (n < 1 || n > kRanges) return nullptr;  // cannot be: set apart above
      return scan::FindInRangesBlocks<decltype(ops)>(q, to, rangeLow_.data(), rangeSpan_.data(), n);
    };
    if (const char16_t* hit = LastBlock(from, p, to, blocks)) return hit;
  }
  for (; p < to; ++p) {
    if (Contains(*p)) return p;
  }
  return to;
}

void PrefixSet::Assign(const std::vector<std::u16string>& units, const std::vector<std::u16string>& others) {
  units_.clear();
  others_.clear();
  start_.clear();
  length_.clear();
  std::memset(low_, 0, sizeof low_);
  std::memset(high_, 0, sizeof high_);
  width_ = 3;
  std::vector<char16_t> firsts;
  for (size_t i = 0; i < units.size(); ++i) {
    const std::u16string& other = others[i].empty() ? units[i] : others[i];
    start_.push_back(static_cast<int32_t>(units_.size()));
    length_.push_back(static_cast<int32_t>(units[i].size()));
    units_ += units[i];
    others_ += other;
    width_ = std::min(width_, static_cast<int32_t>(units[i].size()));
    firsts.push_back(units[i][0]);
    firsts.push_back(other[0]);
  }
  firsts_.Assign(std::move(firsts));
  zeroUnit_ =
      units_.find(char16_t{0}) != std::u16string::npos || others_.find(char16_t{0}) != std::u16string::npos;
  // A few prefixes: each filtered on its own two rarest units.
  first_.clear();
  second_.clear();
  if (length_.size() <= scan::LiteralSetView::kMax) {
    for (size_t i = 0; i < length_.size(); ++i) {
      int32_t a = 0, b = 0;
      ChooseFilter(units_.data() + start_[i], others_.data() + start_[i], length_[i], a, b);
      first_.push_back(a);
      second_.push_back(b);
    }
  }
  // The fingerprint tables, both 16-byte halves alike (the shuffle looks up
  // within each half). A unit counts by its saturated byte.
  for (size_t i = 0; i < length_.size(); ++i) {
    const auto bucket = static_cast<uint8_t>(1u << (i % 8));
    for (int32_t k = 0; k < width_; ++k) {
      for (char16_t c : {units_[start_[i] + k], others_[start_[i] + k]}) {
        const uint8_t byte = c > 0x7FFF ? 0 : c > 0xFF ? 0xFF : static_cast<uint8_t>(c);
        low_[k][byte & 15] |= bucket;
        low_[k][16 + (byte & 15)] |= bucket;
        high_[k][byte >> 4] |= bucket;
        high_[k][16 + (byte >> 4)] |= bucket;
      }
    }
  }
}

#if defined(REGEXPR_SCAN_AVX2)
const char16_t* PrefixSet::FindPrefixInCopy(const char16_t* from, const char16_t* to,
                                            const scan::PrefixView& set) const {
  // The filter reads 32 positions and the units after them: the rest, fewer
  // than that (all of a short line), is copied before U+0000s, which no
  // prefix holds, so that no occurrence can reach into them. Two rounds of
  // the loop cover it; they read less than kRoom units.
  constexpr std::ptrdiff_t kRoom = 80;
  const std::ptrdiff_t n = to - from;
  char16_t copy[kRoom] = {};
  std::memcpy(copy, from, static_cast<size_t>(n) * sizeof(char16_t));
  const char16_t* q = copy;
  const char16_t* hit = scan::FindPrefixAvx2(q, copy + n + 32 + set.width - 1, set);
  return hit != nullptr ? from + (hit - copy) : to;
}
#endif

bool PrefixSet::At(size_t i, const char16_t* at, const char16_t* to) const {
  const scan::PrefixView set{units_.data(), others_.data(), start_.data(), length_.data(), 0, 0, low_, high_};
  return scan::PrefixAt(set, static_cast<int32_t>(i), at, to - at);
}

void PrefixSet::PairView(scan::LiteralSetView& set) const {
  set = {};
  set.count = static_cast<int32_t>(length_.size());
  for (int32_t i = 0; i < set.count; ++i) {
    const char16_t* units = units_.data() + start_[i];
    const char16_t* others = others_.data() + start_[i];
    const auto length = static_cast<size_t>(length_[i]);
    const bool exact = std::equal(units, units + length, others);
    set.lits[i] = {units, others, length_[i], first_[i], second_[i], exact};
    set.length = std::max(set.length, length_[i]);
  }
}

const char16_t* PrefixSet::Find(const char16_t* from, const char16_t* to) const {
  const char16_t* p = from;
  // The pair filters on a long enough range (on a short one, setting them
  // up costs more than the fingerprint or the first units).
  if (Paired() && to - p >= kPairedFrom) {
    scan::LiteralSetView set;
    PairView(set);
    const char16_t* const last = to - set.length;  // the last position where the longest fits
    if (const char16_t* hit = REGEXPR_BLOCKS(FindLiteralSetAvx2, FindLiteralSetBlocks, p, last, set))
      return hit;
  }
#if defined(REGEXPR_SCAN_AVX2)
  if (UseAvx2() && !length_.empty() && p == from) {
    const scan::PrefixView set{
        units_.data(), others_.data(), start_.data(), length_.data(), static_cast<int32_t>(length_.size()),
        width_,        low_,           high_};
    if (const char16_t* hit = scan::FindPrefixAvx2(p, to, set)) return hit;
    // The loop leaves fewer than 32 + width - 1 units.
    if (p != to && !zeroUnit_) return FindPrefixInCopy(p, to, set);
  }
#endif
  // The rest: the positions that hold a first unit, each compared.
  for (p = firsts_.Find(p, to); p != to; p = firsts_.Find(p + 1, to)) {
    for (size_t i = 0; i < length_.size(); ++i) {
      if (At(i, p, to)) return p;
    }
  }
  return to;
}

}  // namespace regexpr
