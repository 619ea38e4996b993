// The matcher's use of the lazy DFA (Dfa.h): the search that runs it in
// place of the backtracker, the direct searches an object repeats without
// a matcher, and the lead-literal search going on by the DFA.
#include <algorithm>
#include <cassert>
#include <iterator>

#include "Dfa.h"
#include "Matcher.h"

namespace regexpr {

int TRegExpr::MatcherData::SearchDirect(TRegExpr& re, int32_t start) {
  int32_t from = 0, to = 0;
  switch (dfa.Find(re.fInput, re.fInputEnd, start, directHint ? &directStarts : nullptr, from, to)) {
    case DfaSearch::Result::kNone:
      return 0;
    case DfaSearch::Result::kGaveUp:
      route = Route::kMatcher;
      return -1;
    case DfaSearch::Result::kFound:
      break;
  }
  re.startp[0] = from;
  re.endp[0] = to;
  re.fGroupsPending = dfa.HasGroups();
  return 1;
}

// Whether the backtracker's own search is led by a literal: every match
// begins with a known literal (in either case), one of a set of literals
// or a known unit, or with a run of a class that ends at a unit outside
// it, or contains a literal that the search finds first. The search then
// scans for that literal and makes a few short attempts at each
// occurrence, which costs less than running the DFA over the same text
// and then filling the groups.
// The lead-literal search (SearchLeadLiteral) finds each candidate's
// literal and goes on from the repeat's successor there, with no group set
// and no loop open. The backtracker then walks the rest of the program,
// pushing a frame for every choice and group; the DFA's scan from that
// node's state alone reads each unit once, and the groups are left to be
// filled when read. The planner decides when (RoutePlan::resumeByDfa,
// dfaAfter). (A literal route's attempt from the program's first node
// gains nothing by it: a lazy repeat up to a literal, the backtracker's
// costly case there, finds each candidate end by a vector scan.)
bool Matcher::ResumeByDfa(int32_t start, int32_t node) {
  RoutePlan& routes = data_.routes;
  DfaSearch& dfa = data_.dfa;
  if (!routes.resumeByDfa || !dfa.WorthBuilding(end_ - start + 1, routes.dfaAfter)) return false;
  if (!data_.PrepareDfa(CurrentDfaSettings())) {
    routes.DropDfa();
    return false;
  }
  return dfa.Nfa().StateAt(node) >= 0;
}

int Matcher::ResumeAt(int32_t from, int32_t q, int32_t node) {
  int32_t to = 0;
  switch (data_.dfa.MatchFrom(in_, end_, q, node, to)) {
    case DfaSearch::Result::kFound:
      ++data_.dfaResumes;
      re_.startp[0] = from;
      re_.endp[0] = to;
      re_.fGroupsPending = data_.dfa.HasGroups();
      return 1;
    case DfaSearch::Result::kNone:
      ++data_.dfaResumes;
      return 0;
    case DfaSearch::Result::kGaveUp:
      break;
  }
  return -1;
}

void Matcher::KeepDirect(const DfaStarts* hint) {
  // The next searches of the object can do the same without a matcher
  // while nothing changes, when no case inversion needs a check at every
  // search and the groups, if any, are left to be filled when read.
  const bool direct = data_.dfaInversionsChecked && (!data_.dfa.HasGroups() || data_.routes.lateGroups);
  data_.SetRoute(direct ? TRegExpr::MatcherData::Route::kDfa : TRegExpr::MatcherData::Route::kMatcher);
  data_.directHint = hint != nullptr;
  if (hint != nullptr) data_.directStarts = *hint;
}

int Matcher::SearchDfa(int32_t start) {
  DfaSearch& dfa = data_.dfa;
  const StartPlan& plan = plan_->startPlan;
  // The planner chose the DFA (MatchPlan.cpp) and when it takes over: once
  // the object has searched enough text to repay its build.
  if (!dfa.WorthBuilding(end_ - start + 1, data_.routes.dfaAfter)) return -1;
  if (!dfa.Ready() && !data_.PrepareDfa(CurrentDfaSettings())) {
    data_.routes.DropDfa();
    return -1;
  }
  DfaStarts starts;
  const DfaStarts* hint = nullptr;
  if (data_.options.skipStarts) {
    if (plan.kind == StartPlan::Kind::kUnits || plan.kind == StartPlan::Kind::kLineStarts) {
      starts.units = &plan.units;
      starts.lineStarts = plan.kind == StartPlan::Kind::kLineStarts;
      hint = &starts;
    } else if (plan.kind == StartPlan::Kind::kLiteral) {
      starts.literal = prog_ + plan.literal;
      starts.literalLength = plan.literalLength;
      hint = &starts;
    }
  }
  int32_t from = 0, to = 0;
  const DfaSearch::Result result = dfa.Find(in_, end_, start, hint, from, to);
  if (result == DfaSearch::Result::kGaveUp) return -1;
  KeepDirect(hint);
  if (result == DfaSearch::Result::kNone) return 0;
  if (!dfa.HasGroups()) {
    re_.startp[0] = from;
    re_.endp[0] = to;
    return 1;
  }
  // One attempt where the match starts fills the groups, when they are
  // first read. It runs on the program and settings of this search, which
  // the object keeps until then (it fills the groups before changing
  // them), and on the same input (a new input clears the registers). A
  // case inversion that is no plain function may hold state: the attempt
  // is made now then.
  if (data_.routes.lateGroups) {
    re_.startp[0] = from;
    re_.endp[0] = to;
    re_.fGroupsPending = true;
    return 1;
  }
  if (Attempt(from) && re_.endp[0] == to) return 1;
  assert(false && "the backtracker disagrees with the DFA");
  // The registers as the search found them (all none), for the backtracker.
  std::fill(std::begin(re_.startp), std::end(re_.startp), kNoPos);
  std::fill(std::begin(re_.endp), std::end(re_.endp), kNoPos);
  return -1;
}

}  // namespace regexpr
