// The required inner literal's search: the literal every match contains
// (planned in MatchInnerPlan.cpp) is found first, and only the starts from
// which a match can reach it are tried.
//
// The search (Matcher::SearchInner). A match starting at s whose first pass
// of L is at q' has in[q'..) equal to the literal, s <= q' <= s + width and
// every unit of in[s..q') in `before`. Let q1 < q2 < ... be the occurrences
// of the literal at or after the search's start. For q = q_i the search
// tries, in increasing order, the starts of the window [lo, q] with lo the
// largest of: the first start not tried yet (q_{i-1} + 1, or the search's
// start), q - width, and the start of the run of `before` units that ends
// at q. A start s below lo that was not tried in an earlier window cannot
// match: if it passed L first at an earlier occurrence it lay in that
// occurrence's window (which tried every start it held, or skipped it where
// the start plan or the lead repeat shows it cannot match); at q or later,
// s would be more than width before q, or the unit just before the run, a
// unit outside `before`, would lie inside in[s..q'). The windows are
// increasing and do not overlap, so the starts are tried in increasing
// order, each once, and the first that matches is the leftmost match: the
// same match (and groups) that the plain search finds, since every attempt
// runs the whole program from its start (it may well reach a later
// occurrence). When the literal does not occur after the start, no match
// exists and the search fails without an attempt.
//
// Within a window the start plan still filters: only units that can begin a
// match (kUnits), only line starts (kLineStarts); a lead repeat skips the
// rest of its run after a failed attempt, into the next window if need be.
#include "MatchInner.h"

#include <algorithm>

#include "Matcher.h"

namespace regexpr {

// --- The search ---

bool Matcher::SearchInner(int32_t start, const StartPlan& plan) {
  const InnerLiteral& inner = plan.inner;
  const char16_t* const end = in_ + end_;
  const char16_t* const literal = prog_ + inner.literal;
  int32_t from = std::max(start, leadFrom_);                      // none before the one ExecFrom found
  if (literal[0] == hintUnit_) from = std::max(from, hintFrom_);  // no first unit before it
  int32_t untried = start;                                        // the first start that no window held yet
  const LiteralNotes* notes = NotesFor(literal, literal, inner.length);
  auto scan = [&](const char16_t* f, const char16_t* to) {
    return FindLiteral(f, to, literal, inner.length);
  };
  auto next = [&](const char16_t* f) { return notes != nullptr ? notes->Find(f, scan) : scan(f, end); };
  for (const char16_t* at = next(in_ + from); at != end; at = next(at + 1)) {
    const auto q = static_cast<int32_t>(at - in_);
    const int32_t floor = IsUnlimited(inner.width) ? untried : std::max(untried, q - inner.width);
    if (TryWindow(inner.RunStart(in_, q, floor), q, plan, untried)) return true;
  }
  return false;
}

// The attempts at the starts in [lo, hi] (hi before the end) that the start
// plan allows, in increasing order. After a failed attempt at p, a lead
// repeat skips the rest of its run as in SearchLeadRepeat: those starts
// offer its successor a subset of the positions that p offered. When none
// matches, `untried` becomes the first start after hi that is not known to
// fail.
bool Matcher::TryWindow(int32_t lo, int32_t hi, const StartPlan& plan, int32_t& untried) {
  const int32_t lead = plan_->tables.leadRepeat;
  const RepeatShape* s = lead >= 0 ? &plan_->tables.repeats[plan_->tables.classIndex[lead]] : nullptr;
  int32_t after = hi + 1;
  for (int32_t p = AllowedStart(lo, hi, plan); p <= hi;) {
    if (Attempt(p)) return true;
    after = p + 1;
    if (s != nullptr) {
      const int32_t run = RegRepeat(s->operand, p, IsUnlimited(s->max) ? s->max : s->max + 1);
      if (run <= s->max) after = p + run + 1;
    }
    p = after <= hi ? AllowedStart(after, hi, plan) : after;
  }
  untried = std::max(after, hi + 1);
  return false;
}

// The first start in [from, hi] that the start plan allows, or hi + 1.
int32_t Matcher::AllowedStart(int32_t from, int32_t hi, const StartPlan& plan) const {
  const char16_t* const last = in_ + hi + 1;
  switch (plan.kind) {
    case StartPlan::Kind::kUnits:
      return static_cast<int32_t>(plan.units.Find(in_ + from, last) - in_);
    case StartPlan::Kind::kLineStarts:
      // A line start after from follows a unit of `units`.
      for (int32_t p = from; p <= hi;) {
        if (AtLineStart(p)) return p;
        const char16_t* q = plan.units.Find(in_ + p, in_ + hi);
        if (q == in_ + hi) break;
        p = static_cast<int32_t>(q - in_) + 1;
      }
      return hi + 1;
    case StartPlan::Kind::kAnywhere:
    case StartPlan::Kind::kLiteral:
    case StartPlan::Kind::kLiteralCI:
    case StartPlan::Kind::kPrefixes:
      break;
  }
  return from;
}

}  // namespace regexpr
