// Engine-internal: the backtracking matcher.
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
// Side tables built from the program (class bitmaps, the shape of every
// BRANCH/BACK loop) live in MatcherData next to the program, never in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

// A set of 16-bit characters: a bitmap below U+0100, a sorted list above.
class CharSet {
 public:
  void Assign(const char16_t* members, size_t count);
  bool Contains(char16_t c) const {
    if (c < 256) return ((low_[c >> 6] >> (c & 63)) & 1) != 0;
    return !high_.empty() && std::binary_search(high_.begin(), high_.end(), c);
  }

 private:
  uint64_t low_[4] = {0, 0, 0, 0};
  std::vector<char16_t> high_;
};

// What a node means for the empty-pass guard of a loop built from BRANCH and
// BACK nodes ("x*" and "x+" on a complex x).
enum LoopRole : uint8_t {
  kNoRole = 0,
  kStarHead,   // "x*": the BRANCH in front of x; taking its first alternative starts a pass
  kStarBack,   // "x*": the BACK after x; reaching it ends a pass
  kPlusStart,  // "x+": x's first node; reaching it starts a pass
  kPlusEnd,    // "x+": the BRANCH after x; reaching it ends a pass
};

// A repeat node (STAR, PLUS, BRACES and their non-greedy forms) decoded.
struct RepeatShape {
  int32_t operand = 0;  // the operand node
  int32_t min = 0, max = 0;
  int32_t next = -1;       // the node after the repeat
  int32_t lookahead = -1;  // first character of a following EXACTLY, or -1
  bool greedy = false;
  bool backRef = false;  // the operand is a back-reference
  // The characters that can come first in a match of what follows the
  // repeat (the look-ahead character, generalised): when followKnown, the
  // successor fails at once at a position whose character is not in
  // `follow` (and at the end), so a count that ends there is not tried.
  // This holds when every way through the successor consumes a character
  // of a class that the program alone fixes (ProgramTables::FirstChars).
  bool followKnown = false;
  CharSet follow;
  // Whether the program alone tells which characters the operand accepts
  // (not for classes that depend on settings or on the case inversion),
  // and then whether it accepts none of `follow`: only the longest count
  // can then be followed by a character of `follow`.
  bool followStatic = false;
  bool followExcluded = false;
  // Whatever happens from the successor on, a match is found (it can reach
  // END without a test that may fail): a count once taken is never given
  // back, so no frame is pushed for the other counts.
  bool nextAlwaysMatches = false;
};

// Tables derived from one compiled program, indexed by program unit.
struct ProgramTables {
  std::vector<char16_t> program;    // the program they describe
  std::vector<int32_t> classIndex;  // class node -> index into classes,
                                    // repeat node -> index into repeats
  std::vector<CharSet> classes;
  std::vector<RepeatShape> repeats;
  std::vector<uint8_t> role;    // LoopRole of the node
  std::vector<int32_t> loopId;  // loop of a node with a role
  int32_t loopCount = 0;
  // The repeat node that every match begins with: the first piece of the
  // only top-level alternative (after nothing but empty nodes) when it is a
  // STAR, PLUS or BRACES form over a one-character operand; -1 otherwise.
  // The search uses it to skip start positions (Matcher.cpp).
  int32_t leadRepeat = -1;

  // The failure memo's plan (MatchMemo.cpp). A memo node is a choice point
  // whose failure the memo records: a BRANCH with alternatives, a repeat
  // node, a LOOP or LOOPNG node. memoBase[node] is its first slot, -1 for
  // other nodes; a node inside counted loops has one slot per state of
  // their counters (memoState[node] indexes memoStates, -1 for none).
  struct LoopTerm {
    int32_t level;  // loop level of the counter
    int32_t top;    // counters at or above top behave alike
    int32_t radix;  // weight of this counter in the slot number
  };
  bool memoEligible = false;
  int32_t memoSlots = 0;
  std::vector<int32_t> memoBase;
  std::vector<int32_t> memoState;
  std::vector<std::vector<LoopTerm>> memoStates;

  // Whether the repeats' follow sets go beyond the look-ahead character.
  bool followSets = true;

  void Build(const std::vector<char16_t>& prog);

 private:
  bool ClassifyBack(int32_t prev, int32_t back);
  RepeatShape DecodeRepeat(int32_t node) const;
  void FindLeadRepeat();
  void PlanMemo();
  bool FirstChars(int32_t node, std::vector<char16_t>& chars, int depth) const;
  void PlanFollow(RepeatShape& s) const;
  bool AlwaysMatches(int32_t node, int depth) const;
  void DropNeedlessGuards();
  int32_t MinWidth(int32_t from, int32_t to) const;
  // Bodies of the BRANCH/BACK loops (first node, node that ends a pass) and
  // the counted loops (LOOPENTRY) found by Build.
  std::vector<int32_t> nodes_;  // every node, in physical order
  struct BackLoop {
    int32_t first, last;  // a pass: from its first node to the node that ends it
    int32_t head, tail;   // the two nodes with the loop's roles
  };
  std::vector<BackLoop> backLoops_;
  std::vector<int32_t> loopEntries_;
  bool unclassifiedBack_ = false;
};

// The failure memo of one search: one bit per (slot, position) from the
// search's start to the end of the input. A bit is set when everything
// that can happen from that memo node at that position (with the loop
// counters of the slot's state) has failed.
class FailureMemo {
 public:
  // Sizes and clears the memo; false when it would need more memory than
  // the memo may take for this input.
  bool Reset(int32_t slots, int32_t base, int32_t end);
  bool Test(int32_t slot, int32_t pos) const {
    const size_t bit = Bit(slot, pos);
    return ((bits_[bit >> 6] >> (bit & 63)) & 1) != 0;
  }
  void Set(int32_t slot, int32_t pos) {
    const size_t bit = Bit(slot, pos);
    bits_[bit >> 6] |= uint64_t{1} << (bit & 63);
  }
  size_t CapacityBytes() const { return bits_.capacity() * sizeof(uint64_t); }

 private:
  size_t Bit(int32_t slot, int32_t pos) const {
    return static_cast<size_t>(slot) * width_ + static_cast<size_t>(pos - base_);
  }
  std::vector<uint64_t> bits_;
  int32_t base_ = 0;
  size_t width_ = 0;
};

// Switches for tests that compare the optimised search with the plain one;
// every combination finds the same matches.
enum class MemoMode : uint8_t {
  kAuto,    // switched on once a search has done much more work than its input is long
  kAlways,  // from the start of every search (where the program allows it)
  kNever,
};
struct MatcherOptions {
  bool skipStarts = true;  // start positions that provably fail are not tried
  MemoMode memo = MemoMode::kAuto;
  bool followSets = true;  // false: a repeat looks ahead at a following EXACTLY only
};

// Scanning primitives (MatchScan.cpp). FindUnit returns the first position
// in [from, to) that holds c, or `to`.
const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c);
// Finds the first U+0000 in [from, limit) (the caller knows there is one)
// and sets `first` to the first c before it, or to it when there is none.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, char16_t c,
                               const char16_t*& first);

// Kinds of stack frames. A frame is a run of int32 values whose last value
// is its tag: kind in the low 8 bits, a small argument above.
enum FrameKind : int32_t {
  kUndoStart = 1,   // old startp[n]                 | n
  kUndoEnd,         // old endp[n]                   | n
  kUndoLoopIdx,     // old LoopStackIdx
  kUndoLoopPass,    // old counter, old pass start   | level
  kUndoPassStart,   // old pass start, loop id
  kChoiceBranch,    // position, BRANCH: try the alternatives after it
  kChoiceStarHead,  // old pass start, position, BRANCH: leave the "x*" loop
  kChoiceRepeat,    // start, count, repeat node: try the next count
  kChoiceLoopExit,  // position, LOOP: leave the counted loop
  kChoiceLoopMore,  // position, LOOPNG: make one more pass
  kMemoMark,        // position, slot: reached when all after it failed
};

// Large buffers left behind by a thread's expression objects: blocks of
// backtracking stacks and the copy of an input. Memory that is touched for
// the first time costs a page fault per page, which for inputs of many
// megabytes costs more than the search itself; the next object on the same
// thread (the tool makes one per file) takes them over instead. Each
// thread keeps a bounded amount, freed when it ends (MatchMemory.cpp).
namespace spare {
inline constexpr size_t kBlockValues = size_t{1} << 16;  // values per stack block (256 KiB)
std::unique_ptr<int32_t[]> TakeBlock();
void GiveBlock(std::unique_ptr<int32_t[]> block);
// Swaps a kept buffer with room for `units` into `buffer` when `buffer`
// has less room; GiveInput keeps the larger of `buffer` and the kept one.
void TakeInput(std::vector<char16_t>& buffer, size_t units);
void GiveInput(std::vector<char16_t>& buffer);
}  // namespace spare

// The heap stack of frames: a chain of fixed-size blocks, so that growing
// never copies what is already on it. It keeps its first blocks between
// searches.
class BacktrackStack {
 public:
  BacktrackStack() = default;
  ~BacktrackStack();
  BacktrackStack(const BacktrackStack&) = delete;
  BacktrackStack& operator=(const BacktrackStack&) = delete;

  void Clear() {
    block_ = 0;
    if (!blocks_.empty()) SetBlock(0, 0);
  }
  bool Empty() const { return top_ == begin_ && block_ == 0; }
  void Push(int32_t v) {
    if (top_ == end_) NextBlock();
    *top_++ = v;
  }
  void Push(int32_t a, int32_t tag) {
    Push(a);
    Push(tag);
  }
  void Push(int32_t a, int32_t b, int32_t tag) {
    Push(a);
    Push(b);
    Push(tag);
  }
  void Push(int32_t a, int32_t b, int32_t c, int32_t tag) {
    Push(a);
    Push(b);
    Push(c);
    Push(tag);
  }
  int32_t Pop() {
    if (top_ == begin_) PreviousBlock();
    return *--top_;
  }
  // Bytes held by the blocks.
  size_t CapacityBytes() const { return blocks_.size() * kBlockValues * sizeof(int32_t); }
  // Gives the blocks beyond the first few back after the search that needed them.
  void Trim();

 private:
  static constexpr size_t kBlockValues = spare::kBlockValues;
  static constexpr size_t kKeptBlocks = 4;
  void SetBlock(size_t index, size_t used) {
    begin_ = blocks_[index].get();
    end_ = begin_ + kBlockValues;
    top_ = begin_ + used;
  }
  void NextBlock();
  void PreviousBlock() { SetBlock(--block_, kBlockValues); }

  std::vector<std::unique_ptr<int32_t[]>> blocks_;
  size_t block_ = 0;  // index of the block that holds the top
  int32_t* begin_ = nullptr;
  int32_t* end_ = nullptr;
  int32_t* top_ = nullptr;
};

// The matcher's working data, owned by the expression object and kept
// between searches.
struct TRegExpr::MatcherData {
  ProgramTables tables;
  // Character classes of the object's settings, rebuilt when they change.
  std::u16string wordSource, spaceSource, separatorSource;
  CharSet word, space, separators;
  // Start of the current pass of each BRANCH/BACK loop and of each counted
  // loop level (the empty-pass guard).
  std::vector<int32_t> passStart;
  int32_t loopPassStart[LoopStackMax + 1] = {};
  BacktrackStack stack;
  // Number of searches run on the object; lets ReplaceEx notice that its
  // function searched.
  uint64_t searchCount = 0;
  // Length of the input as the last search measured it (up to its first
  // U+0000); kNoPos when unknown.
  int32_t inputLength = kNoPos;
  MatcherOptions options;
  // Attempts (start positions tried) of the last search: a measure of work
  // for tests, independent of the machine.
  uint64_t attempts = 0;
  // Work of the last search: nodes visited plus characters counted by
  // repeats; whether it used the failure memo.
  uint64_t steps = 0;
  bool memoUsed = false;
  size_t stackBytes = 0;  // the backtracking stack's size at the end of the last search
  FailureMemo memo;
  // The object's input buffer, handed to the thread's spare memory when the
  // object dies (set by Exec).
  std::vector<char16_t>* inputBuffer = nullptr;

  // Brings the tables up to date with the object's program and settings.
  void Prepare(const TRegExpr& re);
};

// One search's view of the expression object: the interpreter of the node
// program and the node tests. Created by ExecFrom after its checks.
class Matcher {
 public:
  explicit Matcher(TRegExpr& re);

  // The matcher's working data of an object (test switches and counters).
  static TRegExpr::MatcherData& Data(TRegExpr& re) { return re.fMatcherData.Get(); }

  // The attempts of a search from `start` (the search hints, then the
  // skipping of start positions that cannot match); true when one matched,
  // with register 0 set.
  bool Search(int32_t start);
  uint64_t Steps() const { return steps_; }
  bool MemoUsed() const { return memo_ != nullptr; }
  // What the search knows before it starts: no `unit` at [start, from).
  void SetScanHint(char16_t unit, int32_t from) {
    hintUnit_ = unit;
    hintFrom_ = from;
  }

  // Matches the program from `node` at re.reginput. On success re.reginput
  // is where END was reached and the registers hold the groups of the path
  // found; on failure every register is back at its earlier value.
  bool MatchPrim(int32_t node);

  // Counts up to `max` copies in a row of the one-character (or
  // back-reference) operand node `operand` from `pos`.
  int32_t RegRepeat(int32_t operand, int32_t pos, int32_t max);

  // Whether the one-character node at `node` accepts c, a character of the
  // input before its end.
  bool MatchesChar(int32_t node, char16_t c) const;
  // Start of the run of characters accepted by the one-character node
  // `operand` that ends at q, no further back than floor.
  int32_t RunStart(int32_t operand, int32_t q, int32_t floor) const;

 private:
  // The search (Matcher.cpp).
  bool Attempt(int32_t p);
  bool SearchLeadRepeat(int32_t start, const RepeatShape& s);
  bool SearchLeadLiteral(int32_t start, const RepeatShape& s);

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

  // Interpreter steps (MatchPrim.cpp).
  bool Backtrack(int32_t& scan, int32_t& pos);
  int32_t EnterBranch(int32_t branch, int32_t pos);
  bool StartRepeat(int32_t node, int32_t& scan, int32_t& pos);
  bool NextRepeatCount(int32_t node, int32_t save, int32_t count, int32_t& scan, int32_t& pos);
  void EnterLoop(int32_t& scan);
  bool ArriveAtLoop(int32_t node, int32_t& scan, int32_t pos);
  void StartPass(int32_t level, int32_t body, int32_t& scan, int32_t pos);
  void LeaveLoop(int32_t node, int32_t& scan);

  // Node tests (MatchNodes.cpp).
  bool MatchLiteral(const char16_t* literal, int32_t& pos) const;
  bool MatchLiteralCI(const char16_t* literal, int32_t& pos) const;
  bool MatchBackRef(int32_t group, bool caseless, int32_t& pos) const;
  int32_t RepeatStep(int32_t operand) const;
  bool CopyAt(int32_t operand, int32_t step, int32_t pos) const;
  bool AtLineStart(int32_t pos) const;
  bool AtLineEnd(int32_t pos) const;
  bool AnyMultiLine(int32_t pos) const;
  bool AtWordBoundary(int32_t pos) const;
  char16_t Invert(char16_t c) const { return invertFast_ ? invertFast_(c) : re_.fInvertCase(c); }
  bool EqualCI(char16_t pattern, char16_t c) const { return c == pattern || c == Invert(pattern); }

  TRegExpr& re_;
  TRegExpr::MatcherData& data_;
  BacktrackStack& stack_;
  const char16_t* prog_;
  const char16_t* in_;
  int32_t end_;
  char16_t (*invertFast_)(char16_t) = nullptr;
  bool paired_;
  char16_t head_, tail_;
  char16_t hintUnit_ = 0;
  int32_t hintFrom_ = 0;
  FailureMemo* memo_ = nullptr;  // the memo, once switched on
  uint64_t steps_ = 0;
  uint64_t budget_ = 0;  // steps after which the memo is switched on
  int32_t start_ = 0;    // the search's start: the memo's first position
};

}  // namespace regexpr
