// The groups of a match whose bounds the lazy DFA found, filled when first
// read: one attempt of the backtracker at the match's start, which leaves
// the statistics of the search that found the match as they were.
#include "MatchData.h"
#include "Matcher.h"

namespace regexpr {

void TRegExpr::FillGroups() const {
  // Reading a group changes no state the caller sees but the groups.
  auto& self = const_cast<TRegExpr&>(*this);
  self.fGroupsPending = false;
  MatcherData& data = self.fMatcherData.Get();
  const uint64_t attempts = data.attempts, steps = data.steps;
  const bool memoUsed = data.memoUsed;
  self.LoopStackIdx = 0;
  {
    Matcher matcher(self);
    matcher.FillGroups(startp[0], endp[0]);
  }
  data.attempts = attempts;
  data.steps = steps;
  data.memoUsed = memoUsed;
  ++data.lateFills;
  data.stack.Trim();
}

}  // namespace regexpr
