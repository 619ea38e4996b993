// Engine-internal: the backtracking matcher (the interpreter of the node
// program).
//
// The interpreter walks the node program iteratively. Every choice it makes
// (an alternative of a BRANCH, a count of a repeat node, one more pass of a
// loop or leaving it) pushes a choice frame on a heap stack, and every change
// of state that a failure must undo (a group register, the loop level, a loop
// counter, the start of a loop pass) pushes an undo frame. A failure pops
// frames: undo frames put their value back, and the first choice frame found
// resumes with its next possibility. So the matching order is that of a
// recursive backtracking interpreter, every failing path puts back everything
// it changed, and the depth of the C++ stack does not depend on the input.
//
// The stages around it each have a header: the program's format
// (Program.h), the tables derived from the program (MatchTables.h), the
// search plan shared by the objects of one program and settings
// (MatchPlan.h), the object's working data (MatchData.h) and test switches
// (MatchOptions.h), the failure memo (MatchMemo.h), the backtracking stack
// (MatchStack.h), and the start plan and scans (MatchSearch.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "MatchData.h"
#include "MatchSearch.h"
#include "MatchTables.h"
#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

// One search's view of the expression object: the interpreter of the node
// program and the node tests. Created by ExecFrom after its checks.
class Matcher {
 public:
  explicit Matcher(TRegExpr& re) : Matcher(re, re.fMatcherData.Get()) {}
  Matcher(TRegExpr& re, TRegExpr::MatcherData& data);

  // The matcher's working data of an object (test switches and counters).
  static TRegExpr::MatcherData& Data(TRegExpr& re) { return re.fMatcherData.Exposed(); }
  // The plan of a compiled object's program and settings, made now if no
  // search has made it yet (tests).
  static const SearchPlan& Plan(TRegExpr& re) {
    Data(re).Prepare(re);
    return *Data(re).plan;
  }

  // The attempts of a search from `start` (the search hints, then the
  // skipping of start positions that cannot match); true when one matched,
  // with register 0 set.
  bool Search(int32_t start);
  // Fills the groups of the match [from, to) that the DFA found: the
  // attempt at `from`, which ends at `to`.
  void FillGroups(int32_t from, int32_t to);
  uint64_t Steps() const { return steps_; }
  bool MemoUsed() const { return memo_ != nullptr; }
  // The notes of the literal `units` (each unit or its unit in `others`)
  // over this search's input, or nullptr when there are none (or they ran
  // full).
  const LiteralNotes* NotesFor(const char16_t* units, const char16_t* others, int32_t length) const {
    const LiteralNotes& n = data_.notes;
    return n.Text() == in_ && n.Complete() && n.Hold(in_, in_ + end_, units, others, length) ? &n : nullptr;
  }
  const LiteralNotes* NotesFor(const PrefixSet& prefixes) const {
    const LiteralNotes& n = data_.notes;
    return n.Text() == in_ && n.Complete() && n.Hold(in_, in_ + end_, prefixes) ? &n : nullptr;
  }
  // What the search knows before it starts: no `unit` in [start,
  // unitFrom); the plan's literals (or its inner literal) do not occur in
  // [start, leadFrom); the DFA has just given up on it.
  void SetHints(const TRegExpr::SearchHints& hints) {
    hintUnit_ = hints.unit;
    hintFrom_ = hints.unitFrom;
    skipDfa_ = hints.skipDfa;
    leadFrom_ = hints.leadFrom;
  }

  // Matches the program from `node` at re.reginput. On success re.reginput
  // is where END was reached and the registers hold the groups of the path
  // found; on failure every register is back at its earlier value.
  bool MatchPrim(int32_t node);

  // Counts up to `max` copies in a row of the one-character (or
  // back-reference) operand node `operand` from `pos`.
  int32_t RegRepeat(int32_t operand, int32_t pos, int32_t max);
  // The set that a class node tests, for the classes kept as one (the
  // word and space classes, a listed class); nullptr for the others.
  const CharSet* ClassSet(int32_t node) const {
    switch (prog_[node]) {
      case ANYLETTER:
        return &plan_->word;
      case ANYSPACE:
        return &plan_->space;
      case ANYOF:
        return &plan_->tables.classes[plan_->tables.classIndex[node]];
      default:
        return nullptr;
    }
  }
  // The length of the run of units of `set` from pos, at most max.
  int32_t RunIn(const CharSet& set, int32_t pos, int32_t max) const {
    const int32_t limit = std::min(max, end_ - pos);
    const char16_t* s = in_ + pos;
    int32_t count = 0;
    while (count < limit && set.Contains(s[count])) ++count;
    return count;
  }
  // RegRepeat for a one-character operand, the commonest classes counted
  // here without a call (the repeat nodes' hot path).
  int32_t CountRun(int32_t operand, int32_t pos, int32_t max) {
    const CharSet* set = ClassSet(operand);
    return set != nullptr ? RunIn(*set, pos, max) : RegRepeat(operand, pos, max);
  }

  // Whether the one-character node at `node` accepts c, a character of the
  // input before its end.
  bool MatchesChar(int32_t node, char16_t c) const;
  // Start of the run of characters accepted by the one-character node
  // `operand` that ends at q, no further back than floor.
  int32_t RunStart(int32_t operand, int32_t q, int32_t floor) const;

 private:
  // An attempt and its set-up (Matcher.cpp); the routes' searches
  // (MatchSearch.cpp).
  void Begin(int32_t start);
  bool Attempt(int32_t p);
  // The search by the lazy DFA (MatchDfa.cpp): 1 found, 0 none, -1 when
  // the DFA cannot take the program or gives up (the backtracker searches).
  int SearchDfa(int32_t start);
  // Lets the next searches run the DFA as this one did (SearchDirect).
  void KeepDirect(const DfaStarts* hint);
  // Whether the lead-literal search's attempts go on by the DFA from
  // `node`, the repeat's successor (MatchDfa.cpp).
  bool ResumeByDfa(int32_t start, int32_t node);
  // The attempt at `from` that has reached `node` at q with no group set
  // and no loop open, by the DFA: 1 it matches (the registers are set), 0
  // it fails, -1 the DFA gave up (the backtracker goes on).
  int ResumeAt(int32_t from, int32_t q, int32_t node);
  // The DFA's settings from the object's.
  DfaSettings CurrentDfaSettings() const { return plan_->Settings(re_.fInvertCase); }
  bool SearchLeadRepeat(int32_t start, const RepeatShape& s);
  bool SearchLeadLiteral(int32_t start, const RepeatShape& s);
  bool SearchLiteral(int32_t start, const StartPlan& plan);
  bool SearchPrefixes(int32_t start, const PrefixSet& prefixes);
  bool SearchUnits(int32_t start, const UnitSet& units);
  bool SearchLineStarts(int32_t start, const UnitSet& after);
  // The required inner literal (MatchInner.cpp).
  bool SearchInner(int32_t start, const StartPlan& plan);
  bool TryWindow(int32_t lo, int32_t hi, const StartPlan& plan, int32_t& untried);
  int32_t AllowedStart(int32_t from, int32_t hi, const StartPlan& plan) const;

  // The failure memo (MatchMemo.cpp).
  void EnableMemo();
  int32_t MemoSlot(int32_t node) const;
  bool MemoFailed(int32_t node, int32_t pos) const { return memo_->Test(MemoSlot(node), pos); }
  // At a memo node: true when the memo knows the node fails at pos;
  // otherwise pushes the frame that records its failure.
  bool MemoEnter(int32_t node, int32_t pos);
  void MemoMarkRange(int32_t node, int32_t from, int32_t to);
  bool MemoRepeat(const RepeatShape& s) const { return memo_ != nullptr && IsUnlimited(s.max); }
  int32_t StepRun(int32_t node, const RepeatShape& s, int32_t save);

  // The one-pass attempt (MatchOnePass.cpp).
  bool OnePass() { return data_.onePass >= 0 ? data_.onePass == 1 : OnePassNow(); }
  bool OnePassNow();
  bool PlanOnePass();
  static OnePassStep::Kind AssertionStep(char16_t op);
  bool FirstUnitNode(int32_t node) const;
  bool RepeatChoiceFree(int32_t node, const RepeatShape& s, const int32_t* firstOf, const bool* closed);
  bool AttemptOnePass(int32_t p);
  // Whether the one-character operand accepts none of the units that the
  // node `from` and what follows it can begin with.
  bool OperandExcludes(int32_t operand, int32_t from) const;
  bool WalkOnePass(const OnePassStep* step, int32_t& pos);

  // Interpreter steps (Matcher.cpp).
  bool Backtrack(int32_t& scan, int32_t& pos);
  int32_t EnterBranch(int32_t branch, int32_t pos);
  bool StartRepeat(int32_t node, int32_t& scan, int32_t& pos);
  // Whether only the longest count of the greedy repeat at `node` can be
  // followed by its successor, under the object's settings (the plan's).
  bool FollowExcluded(int32_t node) const {
    return plan_->followExcluded[static_cast<size_t>(plan_->tables.classIndex[node])] != 0;
  }
  bool NextRepeatCount(int32_t node, int32_t save, int32_t count, int32_t& scan, int32_t& pos);
  // A back-reference after a repeat (Matcher.cpp): where its group's text
  // starts, or one of these.
  static constexpr int32_t kRefAny = -1;
  static constexpr int32_t kRefNever = -2;
  int32_t RefLead(const RepeatShape& s) const;
  // Whether the reference after s, whose text starts at `lead`, can
  // match at p.
  bool RefersAt(const RepeatShape& s, int32_t lead, int32_t p) const {
    if (lead < 0) return lead == kRefAny;
    if (p >= end_) return false;
    const char16_t c = in_[p];
    return c == in_[lead] || (prog_[s.next] == BSUBEXP_CI && c == Invert(in_[lead]));
  }
  bool FollowingCopies(const RepeatShape& s, int32_t save, int32_t& k);
  void EnterLoop(int32_t& scan);
  bool ArriveAtLoop(int32_t node, int32_t& scan, int32_t pos);
  void StartPass(int32_t level, int32_t body, int32_t& scan, int32_t pos);
  void LeaveLoop(int32_t node, int32_t& scan);

  // Node tests (MatchNodeTests.cpp).
  bool MatchLiteral(const char16_t* literal, int32_t& pos) const;
  bool MatchLiteralCI(const char16_t* literal, int32_t& pos) const;
  bool MatchBackRef(int32_t group, bool caseless, int32_t& pos) const;
  int32_t RepeatStep(int32_t operand) const;
  bool CopyAt(int32_t operand, int32_t step, int32_t pos) const;
  bool AtLineStart(int32_t pos) const;
  bool AtLineEnd(int32_t pos) const;
  bool AnyMultiLine(int32_t pos) const;
  bool AtWordBoundary(int32_t pos) const {
    const bool before = pos > 0 && plan_->word.Contains(in_[pos - 1]);
    const bool at = pos < end_ && plan_->word.Contains(in_[pos]);
    return before != at;
  }
  // Whether the character at pos (before the end) is in the follow set of
  // the repeat s; at the end nothing follows.
  bool FollowsAt(const RepeatShape& s, int32_t pos) const {
    return pos < end_ && s.follow.Contains(in_[pos]);
  }
  char16_t Invert(char16_t c) const { return invertFast_ ? invertFast_(c) : re_.fInvertCase(c); }
  bool EqualCI(char16_t pattern, char16_t c) const { return c == pattern || c == Invert(pattern); }

  TRegExpr& re_;
  TRegExpr::MatcherData& data_;
  const SearchPlan* plan_ = nullptr;  // data_'s, for this search
  BacktrackStack& stack_;
  const char16_t* prog_;
  const char16_t* in_;
  int32_t end_;
  char16_t (*invertFast_)(char16_t) = nullptr;
  bool paired_;
  char16_t head_, tail_;
  char16_t hintUnit_ = 0;
  int32_t hintFrom_ = 0;
  bool skipDfa_ = false;
  int32_t leadFrom_ = 0;
  FailureMemo* memo_ = nullptr;  // the memo, once switched on
  uint64_t steps_ = 0;
  uint64_t budget_ = 0;  // steps after which the memo is switched on
  int32_t start_ = 0;    // the search's start: the memo's first position
};

}  // namespace regexpr
