// The interpreter of the node program: a backtracking matcher that keeps its
// choices and undo records on a heap stack (see Matcher.h), so that no input
// can exhaust the C++ stack. It visits the possibilities in exactly the order
// of a recursive interpreter: alternatives as written, greedy counts from the
// most, non-greedy counts from the fewest, loop passes before leaving
// (greedy) or after (non-greedy).
//
// The failure memo (MatchMemo.cpp) hooks in where the memo nodes are
// entered (BRANCH with alternatives, StartRepeat, ArriveAtLoop) and where
// their frames run out (Backtrack); start-position skipping belongs to the
// search (MatchSearch.cpp).
#include "Matcher.h"

namespace regexpr {

void TRegExpr::MatcherData::PrepareAll(const TRegExpr& re) {
  // The object notes every change of its program and settings: a search
  // after an unchanged object (every ExecNext of a loop) compares nothing.
  // The case inversion is a function: the plan notes what it made of the
  // characters it inverted, and checks it at every search, unless the
  // function is the engine's own (whose results never change) and the
  // plan was made or checked with it since the settings last changed.
  const bool changed =
      re.fSettingsChanged || (plan != nullptr && plan->tables.followSets != options.followSets);
  if (changed) {
    using Plain = char16_t (*)(char16_t);
    const Plain* f = re.fInvertCase.target<Plain>();
    invertFast = f != nullptr ? *f : nullptr;
    planInversionsChecked = dfaInversionsChecked = false;
    route = Route::kMatcher;
  }
  const bool replan = plan == nullptr || (changed && !plan->Fits(re, options.followSets)) ||
                      (!planInversionsChecked && !plan->startPlan.InversionsHold(re.fInvertCase));
  planInversionsChecked = invertFast == &TRegExpr::InvertCaseFunction;
  if (replan) {
    plan = SearchPlan::For(re, options.followSets);
    passStart.assign(static_cast<size_t>(plan->tables.loopCount), kNoPos);
    dfa.Reset();
    route = Route::kMatcher;
    onePass = -1;
  }
  if (replan || changed || options != routesOptions) {
    routes = ChooseRoutes(*plan, options, invertFast != nullptr);
    routesOptions = options;
  }
}

bool TRegExpr::MatcherData::PrepareDfa(const DfaSettings& settings) {
  // As for the start plan: the engine's own case inversion, once checked,
  // holds until a setting changes (which clears the flag).
  if (dfaInversionsChecked && dfa.Built()) return dfa.Usable();
  const bool usable = dfa.Prepare(plan->tables, settings);
  dfaInversionsChecked = invertFast == &TRegExpr::InvertCaseFunction;
  return usable;
}

Matcher::Matcher(TRegExpr& re, TRegExpr::MatcherData& data)
    : re_(re),
      data_(data),
      stack_(data_.stack),
      prog_(re.programm.data()),
      in_(re.fInput),
      end_(re.fInputEnd),
      paired_(re.fLinePairedSeparatorAssigned),
      head_(re.fLinePairedSeparatorHead),
      tail_(re.fLinePairedSeparatorTail) {
  data_.Prepare(re);
  re.fSettingsChanged = false;
  plan_ = data_.plan.get();
  invertFast_ = data_.invertFast;
}

// One attempt: the program from its first node at position p. A failed
// attempt puts back every register it set, so the registers are all none
// again before the next one.
bool Matcher::Attempt(int32_t p) {
  ++data_.attempts;
  if (data_.options.onePass && OnePass()) return AttemptOnePass(p);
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

// The failure memo's start and budget for a search or a fill from `start`.
void Matcher::Begin(int32_t start) {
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
}

namespace {

constexpr int32_t kTagShift = 8;
constexpr int32_t kKindMask = 0xFF;
inline int32_t Tag(FrameKind kind, int32_t argument = 0) {
  return kind | (argument << kTagShift);
}

}  // namespace

bool Matcher::MatchPrim(int32_t node) {
  stack_.Clear();
  int32_t scan = node;
  int32_t pos = re_.reginput;
  const uint8_t* role = plan_->tables.role.data();
  for (;;) {
    // A node that passes but has no successor: the program is corrupt.
    if (scan < 0) re_.RaiseError(kErrBrokenLink);
    ++steps_;
    if (role[scan] == kPlusStart) {
      const int32_t id = plan_->tables.loopId[scan];
      stack_.Push(data_.passStart[id], id, Tag(kUndoPassStart));
      data_.passStart[id] = pos;
    }
    const char16_t* n = prog_ + scan;
    const char16_t op = n[0];
    bool ok = true;
    switch (OpcodeOf(op)) {
      case END:
        re_.reginput = pos;
        stack_.Clear();
        return true;
      case BOL:
        ok = pos == 0;
        break;
      case EOL:
        ok = pos == end_;
        break;
      case BOLML:
        ok = AtLineStart(pos);
        break;
      case EOLML:
        ok = AtLineEnd(pos);
        break;
      case BOUND:
        ok = AtWordBoundary(pos);
        break;
      case NOTBOUND:
        ok = !AtWordBoundary(pos);
        break;
      case NOTHING:
      case COMMENT:
        break;
      case BACK:
        // "x*": a pass that matched the empty string starts no other pass
        // at the same position; the loop is left instead.
        if (role[scan] == kStarBack && pos == data_.passStart[plan_->tables.loopId[scan]]) {
          scan = EnterBranch(NextNodeIndex(prog_, NextNodeIndex(prog_, scan)), pos);
          continue;
        }
        break;
      case ANYML:
        ok = AnyMultiLine(pos);
        pos += ok;
        break;
      case ANY:
      case ANYDIGIT:
      case NOTDIGIT:
      case ANYLETTER:
      case NOTLETTER:
      case ANYSPACE:
      case NOTSPACE:
      case ANYOF:
      case ANYBUT:
      case ANYOF_CI:
      case ANYBUT_CI:
        ok = pos < end_ && MatchesChar(scan, in_[pos]);
        pos += ok;
        break;
      case EXACTLY:
        ok = MatchLiteral(n + kNodeHead, pos);
        break;
      case EXACTLY_CI:
        ok = MatchLiteralCI(n + kNodeHead, pos);
        break;
      case BSUBEXP:
      case BSUBEXP_CI:
        ok = MatchBackRef(n[kNodeHead], op == BSUBEXP_CI, pos);
        break;
      case BRANCH: {
        // A single (or the last) alternative makes no choice: straight in.
        const int32_t next = NextNodeIndex(prog_, scan);
        if (next < 0 || prog_[next] != BRANCH) {
          scan += kNodeHead;
          continue;
        }
        if (memo_ != nullptr && plan_->tables.memoBase[scan] >= 0 && MemoEnter(scan, pos)) {
          ok = false;
          break;
        }
        scan = EnterBranch(scan, pos);
        continue;
      }
      case STAR:
      case PLUS:
      case BRACES:
      case STARNG:
      case PLUSNG:
      case BRACESNG:
        ok = StartRepeat(scan, scan, pos);
        if (ok) continue;
        break;
      case LOOPENTRY:
        EnterLoop(scan);
        continue;
      case LOOP:
      case LOOPNG:
        ok = ArriveAtLoop(scan, scan, pos);
        if (ok) continue;
        break;
      case OPEN: {
        const int32_t g = GroupOf(op);
        stack_.Push(re_.startp[g], Tag(kUndoStart, g));
        re_.startp[g] = pos;
        break;
      }
      case CLOSE: {
        const int32_t g = GroupOf(op);
        stack_.Push(re_.endp[g], Tag(kUndoEnd, g));
        re_.endp[g] = pos;
        break;
      }
      case ANYOFTINYSET:  // never emitted
      case ANYBUTTINYSET:
      case BADOP:
        re_.RaiseError(kErrBadOpcode);
    }
    if (ok) {
      scan = NextNodeIndex(prog_, scan);
      continue;
    }
    if (!Backtrack(scan, pos)) {
      re_.reginput = pos;
      return false;
    }
  }
}

// Pops frames after a failure: undo frames restore what they recorded, the
// first choice frame with a possibility left resumes there (scan, pos).
// False when the stack runs empty: the whole call failed.
bool Matcher::Backtrack(int32_t& scan, int32_t& pos) {
  if (steps_ > budget_) EnableMemo();
  while (!stack_.Empty()) {
    const int32_t tag = stack_.Pop();
    const int32_t arg = tag >> kTagShift;
    switch (static_cast<FrameKind>(tag & kKindMask)) {
      case kUndoStart:
        re_.startp[arg] = stack_.Pop();
        break;
      case kUndoEnd:
        re_.endp[arg] = stack_.Pop();
        break;
      case kUndoLoopIdx:
        re_.LoopStackIdx = stack_.Pop();
        break;
      case kUndoLoopPass:
        data_.loopPassStart[arg] = stack_.Pop();
        re_.LoopStack[arg] = stack_.Pop();
        break;
      case kUndoPassStart: {
        const int32_t id = stack_.Pop();
        data_.passStart[id] = stack_.Pop();
        break;
      }
      case kChoiceBranch: {
        const int32_t branch = stack_.Pop();
        pos = stack_.Pop();
        scan = EnterBranch(NextNodeIndex(prog_, branch), pos);
        return true;
      }
      case kChoiceStarHead: {
        const int32_t branch = stack_.Pop();
        pos = stack_.Pop();
        data_.passStart[plan_->tables.loopId[branch]] = stack_.Pop();
        scan = EnterBranch(NextNodeIndex(prog_, branch), pos);
        return true;
      }
      case kChoiceRepeat: {
        const int32_t node = stack_.Pop();
        const int32_t count = stack_.Pop();
        const int32_t save = stack_.Pop();
        // A greedy unbounded repeat has now seen its successor fail at
        // save + count and at every later end of the run.
        const RepeatShape& s = plan_->tables.repeats[plan_->tables.classIndex[node]];
        if (s.greedy && MemoRepeat(s)) memo_->Set(MemoSlot(node), save + count);
        if (NextRepeatCount(node, save, count, scan, pos)) return true;
        break;
      }
      case kChoiceLoopExit:
        scan = stack_.Pop();
        pos = stack_.Pop();
        LeaveLoop(scan, scan);
        return true;
      case kChoiceLoopMore: {
        const int32_t node = stack_.Pop();
        pos = stack_.Pop();
        const int32_t level = re_.LoopStackIdx;
        StartPass(level, node + LoopBodyOffset(prog_ + node), scan, pos);
        return true;
      }
      case kMemoMark: {
        const int32_t slot = stack_.Pop();
        memo_->Set(slot, stack_.Pop());
        break;
      }
    }
  }
  return false;
}

// Enters the BRANCH `branch` at pos and returns the node to go on with. A
// BRANCH whose successor is another BRANCH offers its alternatives in turn;
// otherwise it is a single (or the last) alternative and makes no choice.
int32_t Matcher::EnterBranch(int32_t branch, int32_t pos) {
  const int32_t next = NextNodeIndex(prog_, branch);
  if (next < 0 || prog_[next] != BRANCH) return branch + kNodeHead;
  switch (static_cast<LoopRole>(plan_->tables.role[branch])) {
    case kStarHead: {
      // Taking the first alternative starts a pass of "x*".
      int32_t& start = data_.passStart[plan_->tables.loopId[branch]];
      stack_.Push(start, pos, branch, Tag(kChoiceStarHead));
      start = pos;
      return branch + kNodeHead;
    }
    case kPlusEnd:
      // End of a pass of "x+": after an empty pass, no other pass.
      if (pos == data_.passStart[plan_->tables.loopId[branch]]) return EnterBranch(next, pos);
      break;
    case kNoRole:
    case kStarBack:
    case kPlusStart:
      break;
  }
  stack_.Push(pos, branch, Tag(kChoiceBranch));
  return branch + kNodeHead;
}

// --- Repeat nodes: STAR, PLUS, BRACES and their non-greedy forms ---
//
// The operand is one node: a one-character test, or a back-reference that
// is repeated copy by copy. Count k puts the position at save + k * step,
// the end of k whole copies. An attempt at a count is made only where the
// character there can begin the successor: the look-ahead character (the
// first of a following EXACTLY), or more generally the repeat's follow set
// (RepeatShape). A count skipped so is one whose successor fails at once,
// so the matches found stay those of trying every count.

bool Matcher::StartRepeat(int32_t node, int32_t& scan, int32_t& pos) {
  const RepeatShape& s = plan_->tables.repeats[plan_->tables.classIndex[node]];
  const int32_t save = pos;
  if (memo_ != nullptr) {
    if (!IsUnlimited(s.max)) {
      if (MemoEnter(node, save)) return false;  // a bounded repeat: memo on entry
    } else if (s.greedy) {
      // Unbounded: step over the run only as far as the memo does not know.
      if (RegRepeat(s.operand, save, s.min) < s.min) return false;
      return NextRepeatCount(node, save, StepRun(node, s, save), scan, pos);
    }
  }
  const int32_t step = s.backRef ? RepeatStep(s.operand) : 1;
  int32_t count;
  if (step == 0) {
    // An empty group: every count ends at save, so one attempt stands for
    // all of them.
    if (s.followKnown && !FollowsAt(s, save)) return false;
    scan = s.next;
    return true;
  }
  if (s.greedy) {
    count = s.backRef ? RegRepeat(s.operand, save, s.max) : CountRun(s.operand, save, s.max);
    steps_ += static_cast<uint32_t>(count);
    if (count < s.min) return false;
    // Every character that the count covers passed the operand's test; if
    // no character of the follow set can, only the full count can be
    // followed by one of them.
    const bool excluded = s.followStatic     ? s.followExcluded
                          : s.backRef        ? false
                          : s.lookahead >= 0 ? !MatchesChar(s.operand, static_cast<char16_t>(s.lookahead))
                                             : FollowExcluded(node);
    if (excluded) {
      if (s.followKnown && !FollowsAt(s, save + count)) return false;
      if (!RefersAt(s, RefLead(s), save + count)) return false;
      pos = save + count;
      scan = s.next;
      return true;
    }
    return NextRepeatCount(node, save, count + 1, scan, pos);
  }
  count = RegRepeat(s.operand, save, s.min);
  if (count < s.min) return false;
  return NextRepeatCount(node, save, count - 1, scan, pos);
}

// A repeat followed directly by a back-reference: at the end of a count the
// reference fails at once unless the group is set and its text (when not
// empty) begins with the unit there (or, case-insensitively, its
// inversion), which the group's registers tell at run time. So a count
// whose end holds another unit is not tried, as a count outside a follow
// set is not. RefLead gives where the group's text starts (kRefAny when
// the reference takes any position: no reference there, an empty group, or
// the look-ahead switched off; kRefNever when the group is unset). The
// memo is never on in a program with back-references, so no count skipped
// here is one the memo must record.
int32_t Matcher::RefLead(const RepeatShape& s) const {
  if (s.next < 0 || !IsBackRef(prog_[s.next]) || !data_.options.followSets) return kRefAny;
  const int32_t group = prog_[s.next + kNodeHead];
  if (group < 1 || group >= NSUBEXP) return kRefNever;
  const int32_t from = re_.startp[group];
  const int32_t to = re_.endp[group];
  if (from == kNoPos || to == kNoPos) return kRefNever;
  return to > from ? from : kRefAny;
}

// Finds the next count after `count` (downwards when greedy, upwards when
// not) at which the follow set fits, pushes a frame that will
// resume after it, and continues at the repeat's successor. False when no
// count is left.
bool Matcher::NextRepeatCount(int32_t node, int32_t save, int32_t count, int32_t& scan, int32_t& pos) {
  const RepeatShape& s = plan_->tables.repeats[plan_->tables.classIndex[node]];
  const int32_t step = s.backRef ? RepeatStep(s.operand) : 1;
  // With the memo on, an unbounded repeat records the ends it has seen
  // fail (see MatchMemo.cpp); a greedy one pushes a frame for its last
  // count too, to see it fail.
  const bool memo = MemoRepeat(s);
  const int32_t slot = memo ? MemoSlot(node) : -1;
  const int32_t lead = RefLead(s);
  if (lead == kRefNever) return false;
  if (s.greedy) {
    for (int32_t k = count - 1; k >= s.min; --k) {
      const int32_t p = save + k * step;
      if (s.followKnown && !FollowsAt(s, p)) {
        if (memo) memo_->Set(slot, p);  // the successor fails at once here
        continue;
      }
      if (!RefersAt(s, lead, p)) continue;
      if ((k > s.min || memo) && !s.nextAlwaysMatches) stack_.Push(save, k, node, Tag(kChoiceRepeat));
      pos = p;
      scan = s.next;
      return true;
    }
    return false;
  }
  // Non-greedy: one more copy for each count; stop where no copy follows.
  for (int32_t k = count + 1; k <= s.max; ++k) {
    if (k > s.min && !memo && !s.followUnits.Empty() && !s.backRef && !FollowingCopies(s, save, k))
      return false;
    if (k > s.min && !CopyAt(s.operand, step, save + (k - 1) * step)) {
      // The run ends: every end from the minimum on has failed.
      if (memo) MemoMarkRange(node, save + s.min * step, save + (k - 1) * step);
      return false;
    }
    const int32_t p = save + k * step;
    if (memo && memo_->Test(slot, p)) {
      MemoMarkRange(node, save + s.min * step, p - step);
      return false;
    }
    if (s.followKnown && !FollowsAt(s, p)) continue;
    if (!RefersAt(s, lead, p)) continue;
    if (k < s.max && !s.nextAlwaysMatches) stack_.Push(save, k, node, Tag(kChoiceRepeat));
    pos = p;
    scan = s.next;
    return true;
  }
  return false;
}

// A non-greedy repeat of a one-character operand whose successor must
// begin with a unit of a short follow set: the counts from k on whose end
// holds no such unit fail at once at the successor, so the search for the
// next count worth trying jumps to the next unit of the set (a vector
// scan) and checks that the operand accepts every unit up to it, as the
// copies one by one would. False when no count from k on is worth trying
// (no unit of the set within reach, or a unit before it that the operand
// refuses); otherwise k is that count.
bool Matcher::FollowingCopies(const RepeatShape& s, int32_t save, int32_t& k) {
  const int64_t reach = std::min<int64_t>(end_, int64_t{save} + s.max + 1);
  const int32_t from = save + k;   // the end of count k
  if (from >= reach) return true;  // the loop's own tests decide
  const auto q = static_cast<int32_t>(s.followUnits.Find(in_ + from, in_ + reach) - in_);
  if (q == reach) return false;
  const int32_t copies = q - 1 - (save + k - 1);  // units in [save + k - 1, q - 1) beyond copy k's
  const int32_t run = RegRepeat(s.operand, save + k - 1, copies);
  steps_ += static_cast<uint32_t>(run);
  if (run < copies) return false;
  k = q - save;
  return true;
}

// --- Counted loops on a complex operand: LOOPENTRY, LOOP, LOOPNG ---
//
// LOOPENTRY opens a loop level with a counter of 0; the LOOP (or LOOPNG)
// node decides before the first pass and after every pass. The level, the
// counter and the start of the current pass are undone on failure, so a
// LOOP node always finds the level of its own LOOPENTRY and the passes of
// the current path.

void Matcher::EnterLoop(int32_t& scan) {
  const int32_t level = re_.LoopStackIdx + 1;
  if (level > LoopStackMax) re_.RaiseError(kErrLoopStackExceeded);
  stack_.Push(re_.LoopStackIdx, Tag(kUndoLoopIdx));
  re_.LoopStackIdx = level;
  stack_.Push(re_.LoopStack[level], data_.loopPassStart[level], Tag(kUndoLoopPass, level));
  re_.LoopStack[level] = 0;
  data_.loopPassStart[level] = kNoPos;
  scan = NextNodeIndex(prog_, scan);
}

bool Matcher::ArriveAtLoop(int32_t node, int32_t& scan, int32_t pos) {
  const int32_t level = re_.LoopStackIdx;
  if (level <= 0) re_.RaiseError(kErrLoopWithoutEntry);
  if (memo_ != nullptr && MemoEnter(node, pos)) return false;
  const char16_t* n = prog_ + node;
  const int32_t passes = re_.LoopStack[level];
  const int32_t body = node + LoopBodyOffset(n);
  if (passes < BracesMin(n)) {
    StartPass(level, body, scan, pos);
    return true;
  }
  // A pass that matched the empty string is not followed by another one.
  const bool emptyPass = passes > 0 && pos == data_.loopPassStart[level];
  const bool more = passes < BracesMax(n) && !emptyPass;
  if (n[0] == LOOP) {
    if (more) {
      stack_.Push(pos, node, Tag(kChoiceLoopExit));
      StartPass(level, body, scan, pos);
      return true;
    }
  } else if (more) {
    stack_.Push(pos, node, Tag(kChoiceLoopMore));
  }
  LeaveLoop(node, scan);
  return true;
}

void Matcher::StartPass(int32_t level, int32_t body, int32_t& scan, int32_t pos) {
  stack_.Push(re_.LoopStack[level], data_.loopPassStart[level], Tag(kUndoLoopPass, level));
  ++re_.LoopStack[level];
  data_.loopPassStart[level] = pos;
  scan = body;
}

void Matcher::LeaveLoop(int32_t node, int32_t& scan) {
  stack_.Push(re_.LoopStackIdx, Tag(kUndoLoopIdx));
  --re_.LoopStackIdx;
  scan = NextNodeIndex(prog_, node);
}

}  // namespace regexpr
