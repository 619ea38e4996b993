// Engine-internal: the tables the matcher derives from a compiled program,
// built once per program and kept beside it (never in it, so that the
// program, its dump and its matches stay exactly as compiled):
//   - a bitmap of every class node's member list (CharSet);
//   - the decoded shape of every repeat node (RepeatShape): its counts,
//     its operand and successor, the look-ahead character and the follow
//     set of what comes after it, which let a repeat skip counts whose
//     successor would fail at once;
//   - the roles of the nodes of every loop built from BRANCH and BACK
//     nodes, for the empty-pass guard, and which of those guards can never
//     act (a pass that always consumes);
//   - the repeat that every match begins with, if any, for the search;
//   - the failure memo's plan: which nodes are memo nodes and how many
//     slots each takes (MatchMemo.h), derived from the minimum widths of
//     loop bodies (a shortest path over the program).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MatchScan.h"
#include "Program.h"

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
  // of a class that the program alone fixes (FirstUnitWalk without settings).
  bool followKnown = false;
  CharSet follow;
  // The follow set again, for a vector scan, when it has at most
  // UnitSet::kListed units (empty otherwise): a non-greedy repeat jumps to
  // the next of them instead of trying each count in turn.
  UnitSet followUnits;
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

// The object's settings that a program's node tests depend on and the
// program does not hold: word and space characters, line separators, the
// paired separator and the case inversion. The start plans and the lazy
// DFA are built for them.
struct MatchSettings {
  const std::u16string& word;
  const std::u16string& space;
  const std::u16string& separators;
  bool paired;
  char16_t head, tail;
  const std::function<char16_t(char16_t)>& invert;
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
  // The search uses it to skip start positions (MatchSearch.cpp).
  int32_t leadRepeat = -1;

  // The failure memo's plan (PlanMemo; MatchMemo.cpp uses it). A memo node is a choice point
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

}  // namespace regexpr
