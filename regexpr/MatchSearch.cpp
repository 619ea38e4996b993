// The search: the choice of start positions for the attempts, and its
// scanning primitives (finding one 16-bit unit in a range of the input,
// eight units at a time where the processor offers SSE2).
//
// A search from `start` tries the program at each start position in turn
// and stops at the first that matches, so the leftmost match wins. Start
// positions that provably fail are skipped: with the first-unit hint the
// search jumps from one occurrence of that unit to the next; with a lead
// repeat it skips over the runs of the repeated class (or, when a literal
// that the class cannot hold follows, it finds that literal and walks back
// over the run). Every skip is justified at its function.
#include "MatchSearch.h"

#include <algorithm>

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

// One attempt: the program from its first node at position p. A failed
// attempt puts back every register it set, so the registers are all none
// again before the next one.
bool Matcher::Attempt(int32_t p) {
  ++data_.attempts;
  re_.reginput = p;
  if (!MatchPrim(1)) return false;
  re_.startp[0] = p;
  re_.endp[0] = re_.reginput;
  return true;
}

// The failure memo (MatchMemo.cpp) is switched on once a search has done
// this much work per unit of the rest of the input, plus a constant.
constexpr uint64_t kMemoWorkPerUnit = 8;
constexpr uint64_t kMemoWorkBase = 4096;

bool Matcher::Search(int32_t start) {
  start_ = start;
  switch (data_.options.memo) {
    case MemoMode::kAuto:
      budget_ = kMemoWorkPerUnit * static_cast<uint64_t>(end_ - start + 1) + kMemoWorkBase;
      break;
    case MemoMode::kAlways:
      EnableMemo();
      break;
    case MemoMode::kNever:
      budget_ = UINT64_MAX;
      break;
  }
  if (re_.reganch != 0) return Attempt(start);  // only the start of the input can match
  if (re_.regstart != 0) {
    // No attempt at the end of the input: it holds no character.
    for (const char16_t* p = FindUnit(in_ + start, in_ + end_, re_.regstart); p != in_ + end_;
         p = FindUnit(p + 1, in_ + end_, re_.regstart)) {
      if (Attempt(static_cast<int32_t>(p - in_))) return true;
    }
    return false;
  }
  const int32_t lead = data_.tables.leadRepeat;
  if (lead >= 0 && data_.options.skipStarts) {
    const RepeatShape& s = data_.tables.repeats[data_.tables.classIndex[lead]];
    // Is l outside C? The tables know when C does not depend on settings.
    if (s.lookahead >= 0 &&
        (s.followStatic ? s.followExcluded : !MatchesChar(s.operand, static_cast<char16_t>(s.lookahead)))) {
      return SearchLeadLiteral(start, s);
    }
    return SearchLeadRepeat(start, s);
  }
  for (int32_t p = start; p <= end_; ++p) {
    if (Attempt(p)) return true;
  }
  return false;
}

// Every match begins with the repeat R of a one-character class C (count
// min to max), and nothing before R records the start or depends on it: an
// attempt that reaches R's successor at position x goes on exactly like any
// other attempt that reaches it at x, with all groups unset and no loop
// open. An attempt at p whose run of C ends at q (in[q] not in C, or the
// end) with q - p <= max offers R's successor every position from p + min
// to q (greedy from the most, non-greedy from the fewest; a count skipped
// for its look-ahead character is one whose successor fails at once). If
// the attempt fails, each of those positions fails. An attempt at p' in
// (p, q] has the same run end and a shorter run, so it offers a subset of
// them: it fails too, and the search goes on at q + 1. When the run is
// longer than max, the next start may offer a new position and is tried.
bool Matcher::SearchLeadRepeat(int32_t start, const RepeatShape& s) {
  for (int32_t p = start; p <= end_;) {
    if (Attempt(p)) return true;
    // The run from p, looked at up to one unit beyond max.
    const int32_t run = RegRepeat(s.operand, p, IsUnlimited(s.max) ? s.max : s.max + 1);
    p = run <= s.max ? p + run + 1 : p + 1;
  }
  return false;
}

// As above, and R is followed by a literal whose first character l is not
// in C. Only the full run can then be followed by l: every match starts at
// some p with in[p..q) in C, in[q] = l and min <= q - p <= max. So the
// search looks for each l at q (at least min units after its start) and
// tries one start for it, the first that can reach it: the start of the
// run of C that ends at q, but not before the search's start nor before
// q - max. An earlier start cannot reach q: its run ends before q on a
// character other than l, or it is longer than max and its count stops on
// a character of C, which is not l. If the attempt fails, the starts in
// (p, q] fail as shown above, and the next candidate comes from the next l
// after q. Since l is not in C, no run crosses an l: the walks back never
// overlap and the candidates come in increasing order.
bool Matcher::SearchLeadLiteral(int32_t start, const RepeatShape& s) {
  const char16_t l = static_cast<char16_t>(s.lookahead);
  const char16_t* const end = in_ + end_;
  if (static_cast<int64_t>(start) + s.min > end_) return false;
  int32_t from = start + s.min;
  if (l == hintUnit_) from = std::max(from, hintFrom_);  // the must-have scan saw no l before it
  for (const char16_t* at = FindUnit(in_ + from, end, l); at != end; at = FindUnit(at + 1, end, l)) {
    const auto q = static_cast<int32_t>(at - in_);
    const int32_t p = RunStart(s.operand, q, std::max(start, q - s.max));
    if (q - p < s.min) continue;
    // The attempt at p: the program's path to R makes no choice, and R takes
    // the whole run (the only count that l can follow; a non-greedy R finds
    // no copy at q for a larger count), so the attempt goes on from R's
    // successor at q with nothing to undo. Running it from there saves
    // counting the run again.
    ++data_.attempts;
    re_.reginput = q;
    if (MatchPrim(s.next)) {
      re_.startp[0] = p;
      re_.endp[0] = re_.reginput;
      return true;
    }
  }
  return false;
}

}  // namespace regexpr
