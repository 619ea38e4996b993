// The search: a switch on the route the planner picked (MatchPlan.cpp),
// and the start positions each route tries (the scans it uses are in
// MatchScan.cpp).
//
// A search from `start` tries the program at each start position in turn
// and stops at the first that matches, so the leftmost match wins. Start
// positions that provably fail are skipped: with the first-unit hint the
// search jumps from one occurrence of that unit to the next; with a
// literal (or a set of literals) that every match begins with, from one
// occurrence to the next; with a lead
// repeat it skips over the runs of the repeated class (or, when a literal
// that the class cannot hold follows, it finds that literal and walks back
// over the run). Every skip is justified at its function.
#include "MatchSearch.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Matcher.h"

namespace regexpr {

// --- The search ---

bool Matcher::Search(int32_t start) {
  Begin(start);
  const RoutePlan& routes = data_.routes;
  if (routes.route == SearchRoute::kDfa && !skipDfa_) {
    const int found = SearchDfa(start);
    if (found >= 0) return found != 0;
  }
  const StartPlan& plan = plan_->startPlan;
  const ProgramTables& t = plan_->tables;
  switch (routes.matcherRoute) {
    case SearchRoute::kAnchored:
      return Attempt(start);  // only the start of the input can match
    case SearchRoute::kLiteral:
      data_.SetRoute(TRegExpr::MatcherData::Route::kMatcher);
      return SearchLiteral(start, plan);
    case SearchRoute::kPrefixes:
      data_.SetRoute(TRegExpr::MatcherData::Route::kMatcher);
      return SearchPrefixes(start, plan.prefixes);
    case SearchRoute::kFirstUnit:
      // No attempt at the end of the input: it holds no character.
      for (const char16_t* p = FindUnit(in_ + start, in_ + end_, re_.regstart); p != in_ + end_;
           p = FindUnit(p + 1, in_ + end_, re_.regstart)) {
        if (Attempt(static_cast<int32_t>(p - in_))) return true;
      }
      return false;
    case SearchRoute::kLeadLiteral:
      return SearchLeadLiteral(start, t.repeats[t.classIndex[t.leadRepeat]]);
    case SearchRoute::kLeadRepeat:
      return SearchLeadRepeat(start, t.repeats[t.classIndex[t.leadRepeat]]);
    case SearchRoute::kInner:
      data_.SetRoute(TRegExpr::MatcherData::Route::kMatcher);
      return SearchInner(start, plan);
    case SearchRoute::kUnits:
      return SearchUnits(start, plan.units);
    case SearchRoute::kLineStarts:
      return SearchLineStarts(start, plan.units);
    case SearchRoute::kDfa:  // never the backtracker's
    case SearchRoute::kEveryPosition:
      break;
  }
  for (int32_t p = start; p <= end_; ++p) {
    if (Attempt(p)) return true;
  }
  return false;
}

int32_t TRegExpr::MatcherData::FindLead(const char16_t* in, int32_t start, int32_t end) const {
  const char16_t* const e = in + end;
  const char16_t* p = e;
  const StartPlan& startPlan = plan->startPlan;
  switch (startPlan.kind) {
    case StartPlan::Kind::kLiteral:
    case StartPlan::Kind::kLiteralCI:
      p = startPlan.literalScan.Find(in + start, e);
      break;
    case StartPlan::Kind::kPrefixes:
      p = startPlan.prefixes.Find(in + start, e);
      break;
    case StartPlan::Kind::kAnywhere:
    case StartPlan::Kind::kUnits:
    case StartPlan::Kind::kLineStarts:  // the route is set only with an inner literal then
      p = FindLiteral(in + start, e, plan->tables.program.data() + startPlan.inner.literal,
                      startPlan.inner.length);
      break;
  }
  return p != e ? static_cast<int32_t>(p - in) : kNoPos;
}

bool TRegExpr::SearchByMatcher(int32_t start, const SearchHints& AHints) {
  // Out of line from ExecFrom: a search that fails its checks, or that the
  // DFA makes alone, carries none of the matcher's set-up.
  MatcherData& data = fMatcherData.Get();
  Matcher matcher(*this, data);
  matcher.SetHints(AHints);
  const bool found = matcher.Search(start);
  data.steps = matcher.Steps();
  data.memoUsed = matcher.MemoUsed();
  data.stackBytes = data.stack.CapacityBytes();
  data.stack.Trim();
  return found;
}

void Matcher::FillGroups(int32_t from, int32_t to) {
  Begin(from);
  re_.startp[0] = re_.endp[0] = kNoPos;
  if (Attempt(from) && re_.endp[0] == to) return;
  assert(false && "the backtracker disagrees with the DFA");
  re_.startp[0] = from;
  re_.endp[0] = to;
}

// Every match begins with the literal (after nodes that consume nothing):
// an attempt anywhere else fails at the literal's node. A case-insensitive
// literal node accepts each unit or the inversion of the pattern's unit,
// which the scan holds as the literal's other case.
bool Matcher::SearchLiteral(int32_t start, const StartPlan& plan) {
  const char16_t* const end = in_ + end_;
  const LiteralScan& literal = plan.literalScan;
  const LiteralNotes* notes = NotesFor(literal.Units().data(), literal.Others().data(), literal.Length());
  auto scan = [&](const char16_t* from, const char16_t* to) { return literal.Find(from, to); };
  auto next = [&](const char16_t* from) {
    return notes != nullptr ? notes->Find(from, scan) : scan(from, end);
  };
  // None before the lead ExecFrom found.
  for (const char16_t* p = next(in_ + std::max(start, leadFrom_)); p != end; p = next(p + 1)) {
    if (Attempt(static_cast<int32_t>(p - in_))) return true;
  }
  return false;
}

// Every match begins with one of the literals (the first consuming node of
// every way through the program is one of them, consumed in full): an
// attempt where none occurs fails at that node.
bool Matcher::SearchPrefixes(int32_t start, const PrefixSet& prefixes) {
  const char16_t* const end = in_ + end_;
  const LiteralNotes* notes = NotesFor(prefixes);
  auto scan = [&](const char16_t* from, const char16_t* to) { return prefixes.Find(from, to); };
  auto next = [&](const char16_t* from) {
    return notes != nullptr ? notes->Find(from, scan) : scan(from, end);
  };
  // None before the lead ExecFrom found.
  for (const char16_t* p = next(in_ + std::max(start, leadFrom_)); p != end; p = next(p + 1)) {
    if (Attempt(static_cast<int32_t>(p - in_))) return true;
  }
  return false;
}

// Every match begins with a unit of the set (no way through the program
// succeeds without consuming one first): an attempt at any other position,
// or at the end, fails at its first consuming node.
//
// When every match also begins at a word boundary and every first unit is
// a word character, a start whose previous unit is a word character is no
// boundary (the word test sees a word character on both sides): the attempt
// would fail at its first node, and so would every start in the rest of
// that run of word characters. The search goes on after the run.
bool Matcher::SearchUnits(int32_t start, const UnitSet& units) {
  const char16_t* const end = in_ + end_;
  if (plan_->startPlan.wordStarts) {
    const CharSet& word = plan_->word;
    // The next word mostly starts a unit or two after the run: those are
    // looked at before a vector scan is set up.
    const auto next = [&units, end](const char16_t* p) {
      if (p != end && units.Contains(p[0])) return p;
      if (p != end && p + 1 != end && units.Contains(p[1])) return p + 1;
      return p + 1 < end ? units.Find(p + 2, end) : end;
    };
    for (const char16_t* p = next(in_ + start); p != end; p = next(p)) {
      if (p == in_ || !word.Contains(p[-1])) {
        if (Attempt(static_cast<int32_t>(p - in_))) return true;
      }
      ++p;
      while (p != end && word.Contains(*p)) ++p;
    }
    return false;
  }
  for (const char16_t* p = units.Find(in_ + start, end); p != end; p = units.Find(p + 1, end)) {
    if (Attempt(static_cast<int32_t>(p - in_))) return true;
  }
  return false;
}

// Every match begins at a line start: the search's start is tried (the
// anchor decides), then every position after a unit of `after` (the line
// separators and the paired separator's units), the end included. No other
// position follows a separator, so no other is a line start.
bool Matcher::SearchLineStarts(int32_t start, const UnitSet& after) {
  const char16_t* const end = in_ + end_;
  for (int32_t p = start;;) {
    if (AtLineStart(p) && Attempt(p)) return true;
    const char16_t* q = after.Find(in_ + p, end);
    if (q == end) return false;
    p = static_cast<int32_t>(q - in_) + 1;
  }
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
//
// With a first-unit plan, the starts that hold no first unit (and the end)
// are passed over too: an attempt there fails at its first consuming node.
bool Matcher::SearchLeadRepeat(int32_t start, const RepeatShape& s) {
  const UnitSet* firsts =
      plan_->startPlan.kind == StartPlan::Kind::kUnits ? &plan_->startPlan.units : nullptr;
  for (int32_t p = start; p <= end_;) {
    if (firsts != nullptr) {
      p = static_cast<int32_t>(firsts->Find(in_ + p, in_ + end_) - in_);
      if (p == end_) return false;
    }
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
  bool byDfa = ResumeByDfa(start, s.next);
  const LiteralNotes* notes = NotesFor(&l, &l, 1);
  // Where the program after R has a unit at a fixed distance from l, the
  // scan looks for both: an l without it begins no match (on a short rest
  // of the input, finding that unit costs more than it saves).
  const int32_t distance = plan_->leadPairDistance;
  const char16_t unit = plan_->leadPairUnit;
  const bool pair = distance > 0 && notes == nullptr && end_ - from >= 4 * kLeadPairReach;
  auto scan = [&](const char16_t* f, const char16_t* to) {
    return pair ? FindUnitPair(f, to, l, distance, unit) : FindUnit(f, to, l);
  };
  auto next = [&](const char16_t* f) { return notes != nullptr ? notes->Find(f, scan) : scan(f, end); };
  for (const char16_t* at = next(in_ + from); at != end; at = next(at + 1)) {
    const auto q = static_cast<int32_t>(at - in_);
    const int32_t p = RunStart(s.operand, q, std::max(start, q - s.max));
    if (q - p < s.min) continue;
    // The attempt at p: the program's path to R makes no choice, and R takes
    // the whole run (the only count that l can follow; a non-greedy R finds
    // no copy at q for a larger count), so the attempt goes on from R's
    // successor at q with nothing to undo. Running it from there saves
    // counting the run again.
    ++data_.attempts;
    if (byDfa) {
      const int found = ResumeAt(p, q, s.next);
      if (found >= 0) {
        if (found != 0) return true;
        continue;
      }
      byDfa = false;  // the cache thrashes: the backtracker goes on
    }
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
