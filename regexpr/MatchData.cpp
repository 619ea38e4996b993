// The matcher's working data: made by the object's first search, handed to
// tests, freed with the object (its input buffer kept for the thread's next
// object).
#include "MatchData.h"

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

}  // namespace regexpr
