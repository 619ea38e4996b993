// The one-pass attempt: a program in which no attempt ever has a choice to
// make is run as a straight walk of its nodes, without the interpreter's
// choice and undo frames.
//
// A program is one-pass when its only path from the first node to END is a
// sequence of assertions, literals, one-character tests, group marks,
// back-references and repeats of one character that never give back a
// copy. A BRANCH with other alternatives, a counted loop, a loop role, a
// repeat of a back-reference or a non-greedy repeat with a choice of counts
// is a choice, and the interpreter runs such programs. A greedy repeat of a
// class C has no choice to make when its count is fixed (min == max), when
// its successor always matches (nothing after it can fail, so the longest
// count is kept), or when every count but the longest fails at once at the
// successor: the successor must first consume a unit that C does not hold
// (the follow-set rule of StartRepeat, FollowExcluded), or the successor is
// a back-reference to a group closed earlier on the path whose text begins
// with a unit of a node that consumes at least one unit and C holds none of
// its units (every shorter count ends on a unit of C, which is not the
// first unit of the group's text). Under these rules the backtracker's
// search of the program visits one path that can succeed, the one walked
// here, so the match and the groups are the same; a failed walk puts back
// the registers it set, as the backtracker's undo frames do. The decision
// reads the word and space characters and never the case inversion (which
// can change without a new plan), and is made once per plan.
#include <algorithm>
#include <iterator>

#include "MatchFirstUnits.h"
#include "Matcher.h"

namespace regexpr {

namespace {

constexpr int32_t kPending = -2;  // group open, no consuming node yet
constexpr int32_t kUnknown = -1;  // group's first unit not known

}  // namespace

bool Matcher::OnePassNow() {
  data_.onePass = PlanOnePass() ? 1 : 0;
  return data_.onePass == 1;
}

// Walks the program's only path and records its steps; false at the first
// choice (or anything unusual: the interpreter then runs the program and
// reports what is wrong with it).
bool Matcher::PlanOnePass() {
  const ProgramTables& t = plan_->tables;
  OnePassPlan& plan = data_.onePassPlan;
  plan.steps.clear();
  plan.groupCount = 0;
  const auto size = static_cast<int32_t>(t.program.size());
  // Per group: the first node on the path after its OPEN that consumes,
  // and whether its CLOSE came.
  int32_t firstOf[NSUBEXP];
  bool closed[NSUBEXP] = {};
  std::fill(std::begin(firstOf), std::end(firstOf), kUnknown);
  int32_t node = 1;
  for (int32_t visited = 0; visited <= size; ++visited) {
    if (node < 1 || node >= size || t.role[node] != kNoRole) return false;
    const char16_t op = prog_[node];
    const int32_t next = NextNodeIndex(prog_, node);
    OnePassStep step;
    step.node = node;
    const NodeKind kind = KindOf(op);
    if (kind == NodeKind::kOneChar || kind == NodeKind::kLineChar || kind == NodeKind::kLiteral ||
        kind == NodeKind::kBackRef || kind == NodeKind::kRepeat) {
      for (int32_t& f : firstOf) {
        if (f == kPending) f = FirstUnitNode(node) ? node : kUnknown;
      }
    }
    switch (kind) {
      case NodeKind::kEnd:
        plan.steps.push_back(step);
        return true;
      case NodeKind::kAssertion:
        step.kind = AssertionStep(op);
        break;
      case NodeKind::kEmpty:
        node = next;
        continue;
      case NodeKind::kOneChar:
        step.set = ClassSet(node);
        step.kind = step.set != nullptr ? OnePassStep::kSet : OnePassStep::kChar;
        break;
      case NodeKind::kLineChar:
        step.kind = OnePassStep::kLineChar;
        break;
      case NodeKind::kLiteral:
        step.kind = op == EXACTLY_CI ? OnePassStep::kLiteralCI : OnePassStep::kLiteral;
        break;
      case NodeKind::kBackRef:
        step.kind = OnePassStep::kBackRef;
        step.a = prog_[node + kNodeHead];
        step.b = op == BSUBEXP_CI;
        if (step.a < 1 || step.a >= NSUBEXP) return false;
        break;
      case NodeKind::kBranch:
        if (next >= 0 && prog_[next] == BRANCH) return false;
        node += kNodeHead;
        continue;
      case NodeKind::kRepeat: {
        if (t.classIndex[node] < 0) return false;
        const RepeatShape& s = t.repeats[t.classIndex[node]];
        if (!RepeatChoiceFree(node, s, firstOf, closed)) return false;
        step.node = s.operand;
        step.set = ClassSet(s.operand);
        step.kind = step.set != nullptr ? OnePassStep::kRepeatSet : OnePassStep::kRepeat;
        step.a = s.min;
        step.b = s.max;
        plan.steps.push_back(step);
        node = s.next;
        continue;
      }
      case NodeKind::kOpen:
      case NodeKind::kClose: {
        const int32_t g = GroupOf(op);
        step.kind = kind == NodeKind::kOpen ? OnePassStep::kOpen : OnePassStep::kClose;
        step.a = g;
        if (kind == NodeKind::kOpen) {
          if (firstOf[g] != kUnknown || closed[g] || plan.groupCount == kMaxGroups) return false;
          firstOf[g] = kPending;
          plan.groups[plan.groupCount++] = g;
        } else {
          if (firstOf[g] == kPending) firstOf[g] = kUnknown;  // the group may be empty
          closed[g] = true;
        }
        break;
      }
      case NodeKind::kBack:
      case NodeKind::kLoopEntry:
      case NodeKind::kLoop:
      case NodeKind::kInvalid:
        return false;
    }
    plan.steps.push_back(step);
    node = next;
  }
  return false;
}

OnePassStep::Kind Matcher::AssertionStep(char16_t op) {
  switch (OpcodeOf(op)) {
    case BOL:
      return OnePassStep::kBol;
    case EOL:
      return OnePassStep::kEol;
    case BOLML:
      return OnePassStep::kBolMl;
    case EOLML:
      return OnePassStep::kEolMl;
    case BOUND:
      return OnePassStep::kBound;
    default:
      return OnePassStep::kNotBound;
  }
}

// A node that consumes at least one unit, all of whose first units can be
// listed without the case inversion: what a group's text begins with.
bool Matcher::FirstUnitNode(int32_t node) const {
  const char16_t op = prog_[node];
  if (KindOf(op) == NodeKind::kRepeat) {
    const int32_t index = plan_->tables.classIndex[node];
    if (index < 0) return false;
    const RepeatShape& s = plan_->tables.repeats[index];
    return !s.backRef && s.min > 0 && IsCaseFixed(prog_[s.operand]);
  }
  return KindOf(op) != NodeKind::kBackRef && KindOf(op) != NodeKind::kLineChar && IsCaseFixed(op);
}

bool Matcher::RepeatChoiceFree(int32_t node, const RepeatShape& s, const int32_t* firstOf,
                               const bool* closed) {
  if (s.backRef) return false;
  if (s.min == s.max) return true;
  if (!s.greedy) return false;
  if (s.nextAlwaysMatches && !s.followKnown && s.next >= 0 && !IsBackRef(prog_[s.next])) return true;
  const char16_t op = prog_[s.operand];
  if (s.followStatic && s.followExcluded) return true;
  if (s.lookahead >= 0 && IsCaseFixed(op) && !MatchesChar(s.operand, static_cast<char16_t>(s.lookahead))) {
    return true;
  }
  if (FollowExcluded(node)) return true;
  // Before a back-reference to a group whose text begins with a unit of
  // the node firstOf[g].
  if (s.next < 0 || prog_[s.next] != BSUBEXP || !IsCaseFixed(op)) return false;
  const int32_t g = prog_[s.next + kNodeHead];
  if (g < 1 || g >= NSUBEXP || !closed[g] || firstOf[g] < 0) return false;
  return OperandExcludes(s.operand, firstOf[g]);
}

bool Matcher::OperandExcludes(int32_t operand, int32_t from) const {
  std::vector<char16_t> first;
  if (!FirstUnitsFrom(plan_->tables, plan_->Settings(re_.fInvertCase), from, first)) return false;
  return std::none_of(first.begin(), first.end(), [&](char16_t c) { return MatchesChar(operand, c); });
}

// --- The walk ---

bool Matcher::AttemptOnePass(int32_t p) {
  const OnePassPlan& plan = data_.onePassPlan;
  int32_t savedStart[kMaxGroups], savedEnd[kMaxGroups];
  for (int32_t i = 0; i < plan.groupCount; ++i) {
    savedStart[i] = re_.startp[plan.groups[i]];
    savedEnd[i] = re_.endp[plan.groups[i]];
  }
  int32_t pos = p;
  if (WalkOnePass(plan.steps.data(), pos)) {
    re_.reginput = pos;
    re_.startp[0] = p;
    re_.endp[0] = pos;
    return true;
  }
  for (int32_t i = 0; i < plan.groupCount; ++i) {
    re_.startp[plan.groups[i]] = savedStart[i];
    re_.endp[plan.groups[i]] = savedEnd[i];
  }
  re_.reginput = pos;
  return false;
}

bool Matcher::WalkOnePass(const OnePassStep* step, int32_t& pos) {
  for (;; ++step) {
    switch (step->kind) {
      case OnePassStep::kBol:
        if (pos != 0) return false;
        break;
      case OnePassStep::kEol:
        if (pos != end_) return false;
        break;
      case OnePassStep::kBolMl:
        if (!AtLineStart(pos)) return false;
        break;
      case OnePassStep::kEolMl:
        if (!AtLineEnd(pos)) return false;
        break;
      case OnePassStep::kBound:
        if (!AtWordBoundary(pos)) return false;
        break;
      case OnePassStep::kNotBound:
        if (AtWordBoundary(pos)) return false;
        break;
      case OnePassStep::kSet:
        if (pos >= end_ || !step->set->Contains(in_[pos])) return false;
        ++pos;
        break;
      case OnePassStep::kChar:
        if (pos >= end_ || !MatchesChar(step->node, in_[pos])) return false;
        ++pos;
        break;
      case OnePassStep::kLineChar:
        if (!AnyMultiLine(pos)) return false;
        ++pos;
        break;
      case OnePassStep::kLiteral:
        if (!MatchLiteral(prog_ + step->node + kNodeHead, pos)) return false;
        break;
      case OnePassStep::kLiteralCI:
        if (!MatchLiteralCI(prog_ + step->node + kNodeHead, pos)) return false;
        break;
      case OnePassStep::kBackRef: {
        // Most references fail at their first unit: that test inline.
        const int32_t from = re_.startp[step->a];
        if (step->b == 0 && pos < end_ && from >= 0 && from < re_.endp[step->a] && in_[pos] != in_[from]) {
          return false;
        }
        if (!MatchBackRef(step->a, step->b != 0, pos)) return false;
        break;
      }
      case OnePassStep::kOpen:
        re_.startp[step->a] = pos;
        break;
      case OnePassStep::kClose:
        re_.endp[step->a] = pos;
        break;
      case OnePassStep::kRepeat: {
        const int32_t count = CountRun(step->node, pos, step->b);
        if (count < step->a) return false;
        pos += count;
        break;
      }
      case OnePassStep::kRepeatSet: {
        const int32_t count = RunIn(*step->set, pos, step->b);
        if (count < step->a) return false;
        pos += count;
        break;
      }
      case OnePassStep::kEnd:
        return true;
    }
  }
}

}  // namespace regexpr
