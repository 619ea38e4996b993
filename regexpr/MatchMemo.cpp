// The failure memo: linear-time matching for programs without
// back-references.
//
// A plain backtracking search can reach the same choice point at the same
// position again and again along different paths (think of "(a|aa)*b" on a
// long run of "a"), and explore again what already failed there: its time
// can grow exponentially with the input. What happens from a node onwards
// depends only on the position and the matcher's state there. When that
// state is small and known, a failure can be recorded and a second visit
// cut short, so that every (node, state, position) is explored at most once.
//
// The state that can decide the outcome from a node, and how it is kept
// small:
//   - the group registers: only a back-reference reads them, so programs
//     with back-references get no memo;
//   - the empty-pass guards (the start of the current pass of each loop):
//     they only act when a pass matched the empty string, so every loop
//     body must be unable to match the empty string (a lower bound of its
//     width, found by a shortest path over the program, is above 0);
//   - the counters of the counted loops around the node: part of the
//     slot. A counter below the loop's minimum forces another pass, one at
//     the maximum forbids it, anything between behaves alike; so an
//     unbounded loop's counter counts as min(counter, min) and a bounded
//     one's as itself. The loop level itself is fixed by the node's nesting.
// Programs whose memo would need too many slots per position get none.
//
// The memo is allocated lazily: a search switches it on only after its
// work (nodes visited, characters counted) exceeds a multiple of the rest
// of the input. Ordinary searches never allocate it, and switching it on
// late is sound: only failures seen in full are recorded.
//
// What a memo bit means:
//   - BRANCH with alternatives, LOOP, LOOPNG and bounded repeats: entering
//     the node at that position leads to no match. The node pushes a
//     kMemoMark frame on entry; backtracking pops it only once everything
//     after it has failed, and then sets the bit.
//   - Unbounded repeats (STAR, PLUS, {n,} and their non-greedy forms) try
//     the positions that end counts inside one run of their class. The bit
//     at x means "the repeat's successor fails at every position from x to
//     the end of the run that holds x". This depends on x alone, not on
//     where the repeat started, so a repeat visited at many positions of a
//     run (as in "(\w+\s?)*x") explores each end position once: the greedy
//     form steps forward only up to the first known position, the
//     non-greedy form stops at the first known one.
#include "MatchMemo.h"

#include "Matcher.h"

namespace regexpr {

namespace {

// The memo may take this many slots per input position at most (8 bytes
// per unit for a large input), or more when the whole memo stays small.
constexpr int32_t kMaxSlotsPerPosition = 64;
constexpr size_t kSmallMemoBits = size_t{1} << 24;

}  // namespace

bool FailureMemo::Reset(int32_t slots, int32_t base, int32_t end) {
  width_ = static_cast<size_t>(end - base) + 1;
  const size_t bits = static_cast<size_t>(slots) * width_;
  if (slots > kMaxSlotsPerPosition && bits > kSmallMemoBits) return false;
  base_ = base;
  bits_.assign((bits + 63) / 64, 0);
  return true;
}

// --- The interpreter's side ---

void Matcher::EnableMemo() {
  budget_ = UINT64_MAX;  // decided once per search
  const ProgramTables& t = plan_->tables;
  if (!t.memoEligible || t.memoSlots == 0 || data_.options.memo == MemoMode::kNever) return;
  if (!data_.memo.Reset(t.memoSlots, start_, end_)) return;
  memo_ = &data_.memo;
}

int32_t Matcher::MemoSlot(int32_t node) const {
  const ProgramTables& t = plan_->tables;
  int32_t slot = t.memoBase[node];
  const int32_t state = t.memoState[node];
  if (state >= 0) {
    for (const ProgramTables::LoopTerm& term : t.memoStates[state]) {
      slot += std::min(re_.LoopStack[term.level], term.top) * term.radix;
    }
  }
  return slot;
}

bool Matcher::MemoEnter(int32_t node, int32_t pos) {
  const int32_t slot = MemoSlot(node);
  if (memo_->Test(slot, pos)) return true;
  stack_.Push(pos, slot, kMemoMark);
  return false;
}

void Matcher::MemoMarkRange(int32_t node, int32_t from, int32_t to) {
  const int32_t slot = MemoSlot(node);
  for (int32_t x = from; x <= to; ++x) memo_->Set(slot, x);
}

// A greedy unbounded repeat at save, with its minimum already matched:
// steps over its class from save + min up to the first position the memo
// knows (whose successor fails there and on to the end of the run) or to
// the end of the run. Returns the count to go down from, as
// NextRepeatCount takes it (one more than the highest count to try).
int32_t Matcher::StepRun(int32_t node, const RepeatShape& s, int32_t save) {
  const int32_t slot = MemoSlot(node);
  int32_t x = save + s.min;
  for (;; ++x) {
    ++steps_;
    if (memo_->Test(slot, x)) return x - save;
    if (x >= end_ || !MatchesChar(s.operand, in_[x])) return x - save + 1;
  }
}

}  // namespace regexpr
