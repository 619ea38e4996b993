// The search plan of a program and the object's settings, made once and
// shared (MatchPlan.h).
#include "MatchPlan.h"

#include <cstring>

#include "SharedCache.h"

namespace regexpr {

namespace {

template <typename A, typename B>
bool SameUnits(const A& a, const B& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

}  // namespace

std::shared_ptr<const SearchPlan> SearchPlan::Make(const TRegExpr& re, bool followSets) {
  auto plan = std::make_shared<SearchPlan>();
  plan->tables.followSets = followSets;
  plan->tables.Build(re.programm);
  plan->wordSource = re.fWordChars;
  plan->word.Assign(plan->wordSource.data(), plan->wordSource.size());
  plan->spaceSource = re.fSpaceChars;
  plan->space.Assign(plan->spaceSource.data(), plan->spaceSource.size());
  plan->separatorSource = re.fLineSeparators;
  plan->separators.Assign(plan->separatorSource.data(), plan->separatorSource.size());
  plan->paired = re.fLinePairedSeparatorAssigned;
  plan->head = re.fLinePairedSeparatorHead;
  plan->tail = re.fLinePairedSeparatorTail;
  const MatchSettings settings = plan->Settings(re.fInvertCase);
  plan->startPlan.Build(plan->tables, settings);
  plan->startPlan.BuildInner(plan->tables, settings);
  return plan;
}

bool SearchPlan::Fits(const TRegExpr& re, bool followSets) const {
  return tables.followSets == followSets && SameUnits(tables.program, re.programm) &&
         SameUnits(wordSource, re.fWordChars) && SameUnits(spaceSource, re.fSpaceChars) &&
         SameUnits(separatorSource, re.fLineSeparators) && paired == re.fLinePairedSeparatorAssigned &&
         head == re.fLinePairedSeparatorHead && tail == re.fLinePairedSeparatorTail;
}

std::shared_ptr<const SearchPlan> SearchPlan::For(const TRegExpr& re, bool followSets) {
  using Plain = char16_t (*)(char16_t);
  const Plain* invert = re.fInvertCase.target<Plain>();
  if (invert == nullptr || *invert != &TRegExpr::InvertCaseFunction) return Make(re, followSets);
  std::u16string key;
  key.reserve(re.programm.size() + re.fWordChars.size() + re.fSpaceChars.size() + re.fLineSeparators.size() +
              16);
  AppendKeyPart(key, re.programm.data(), re.programm.size());
  AppendKeyPart(key, re.fWordChars.data(), re.fWordChars.size());
  AppendKeyPart(key, re.fSpaceChars.data(), re.fSpaceChars.size());
  AppendKeyPart(key, re.fLineSeparators.data(), re.fLineSeparators.size());
  key += followSets ? u'\x1' : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? u'\x1' : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? re.fLinePairedSeparatorHead : u'\x0';
  key += re.fLinePairedSeparatorAssigned ? re.fLinePairedSeparatorTail : u'\x0';
  // A rough size: the tables hold a few entries per program unit.
  const size_t bytes = sizeof(SearchPlan) + re.programm.size() * 64;
  static SharedCache<SearchPlan, size_t{8} << 20> cache;
  return cache.Get(
      std::move(key), [&] { return Make(re, followSets); }, [bytes](const SearchPlan&) { return bytes; });
}

}  // namespace regexpr
