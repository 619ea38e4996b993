// The matcher's working data: made by the object's first search, handed to
// tests, freed with the object (its input buffer kept for the thread's next
// object); and the groups of a match the lazy DFA found, filled when first
// read.
#include "MatchData.h"

#include "Matcher.h"

namespace regexpr {

TRegExpr::MatcherDataOwner::~MatcherDataOwner() {
  if (fData == nullptr) return;
  spare::GiveInput(fData->input);
  delete fData;
}

TRegExpr::MatcherData& TRegExpr::MatcherDataOwner::Create() {
  fData = new MatcherData();
  return *fData;
}

TRegExpr::MatcherData& TRegExpr::MatcherDataOwner::Exposed() {
  MatcherData& data = Get();
  data.optionsExposed = true;
  return data;
}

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
