// Engine-internal: the automaton that the lazy DFA (Dfa.h) runs, built from
// a node program and the object's settings.
//
// Unit classes. Every test the program makes on one character (a class
// node, a literal's character, the word, space and digit classes, the line
// separators and the paired separator's two units, a case-insensitive
// character or class under the object's case inversion) is a set of units.
// The 65536 units are split into the coarsest classes that none of these
// sets cuts: two units of one class pass and fail every test alike, so the
// automaton reads classes instead of units. The split refines one set at a
// time and only touches the set's members.
//
// The automaton. Its states are the program's nodes unrolled by the
// counters that decide what a node does: the count of a repeat node's
// copies, the position inside a literal, and the passes of every open
// counted loop (LOOPENTRY/LOOP), each counter capped where the node stops
// telling its values apart (at the minimum of an unlimited repeat). A state
// consumes one character of a set of classes, chooses between successors
// in priority order (a BRANCH's alternatives as written; a greedy repeat or
// loop tries one more copy before leaving, a non-greedy one leaves first),
// tests an assertion on the characters around the position, passes on
// without a test (empty nodes, group nodes) or ends the match. The group
// registers are left to the backtracker, which fills them once the match is
// known. Following the states in priority order and keeping the first
// path that reaches the end is what the backtracker does, as long as what
// the backtracker knows besides node and counters cannot change its way:
//   - the empty-pass guards of loops act only on a pass that consumed
//     nothing; a program in which some loop body can pass without
//     consuming is refused (an epsilon cycle, or a counted loop's body
//     that reaches its LOOP node without consuming);
//   - back-references, the error paths (a loop nested deeper than the loop
//     stack, a broken link, a node no program holds) and unrolled
//     automata above a size limit are refused as well.
// A refused program is searched by the backtracker alone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MatchTables.h"

namespace regexpr {

// What a position knows of one of the characters around it, as bits: the
// side before the position (the previous character) or the side at it (the
// current character).
enum SideBits : uint8_t {
  kSideEdge = 1,  // no character: the start of the input (before) or its end (at)
  kSideWord = 2,
  kSideSep = 4,    // a line separator
  kSideHead = 8,   // the paired separator's head (only when a pair is assigned)
  kSideTail = 16,  // its tail
  // Before: the previous character is a tail directly after a head. At: the
  // current character is a head directly followed by a tail.
  kSidePair = 32,
};

// Whether the assertion node `op` (BOL, EOL, BOLML, EOLML, BOUND, NOTBOUND)
// holds between characters described by `before` and `at`.
bool AssertionHolds(char16_t op, uint8_t before, uint8_t at);

using DfaSettings = MatchSettings;

// The automaton of one program under one set of settings.
class DfaNfa {
 public:
  enum Kind : uint8_t { kChar, kSplit, kPass, kAssert, kMatch, kFail };
  struct State {
    Kind kind = kFail;
    bool lineChar = false;  // kChar of ANYML: not a head directly followed by a tail
    char16_t op = 0;        // kAssert: the node's opcode
    int32_t out = -1;       // kChar, kPass, kAssert: the successor
    int32_t first = 0;      // kSplit: successors targets[first, first + count)
    int32_t count = 0;
    int32_t set = -1;  // kChar: index of its class set
  };

  // Builds the automaton; false when the program is refused (see above).
  bool Build(const ProgramTables& tables, const DfaSettings& settings);

  int32_t ClassCount() const { return classCount_; }
  const uint16_t* ClassMap() const { return classMap_.data(); }
  uint8_t ClassSide(int32_t cls) const { return classSide_[cls]; }
  int32_t HeadClass() const { return headClass_; }  // -1 without a pair
  int32_t TailClass() const { return tailClass_; }
  bool UsesLineChar() const { return usesLineChar_; }
  bool UsesLineEnd() const { return usesLineEnd_; }
  bool UsesLineStart() const { return usesLineStart_; }

  const std::vector<State>& States() const { return states_; }
  const std::vector<int32_t>& Targets() const { return targets_; }
  int32_t Entry() const { return entry_; }
  // The state at the start of `node` outside every counted loop (what an
  // attempt reaches there with no loop open); -1 when the automaton has
  // none.
  int32_t StateAt(int32_t node) const {
    return node >= 0 && node < static_cast<int32_t>(topStates_.size()) ? topStates_[node] : -1;
  }
  bool InSet(int32_t set, int32_t cls) const {
    return ((sets_[static_cast<size_t>(set) * setWords_ + (cls >> 6)] >> (cls & 63)) & 1) != 0;
  }
  // The backward edges: the states that pass to state x without consuming
  // are [PassFrom(x), PassFrom(x + 1)), those that consume into it
  // [CharFrom(x), CharFrom(x + 1)).
  const int32_t* PassFrom(int32_t x) const { return passFrom_.data() + passFromStart_[x]; }
  const int32_t* CharFrom(int32_t x) const { return charFrom_.data() + charFromStart_[x]; }
  // Whether the program has group nodes (the backtracker must fill them).
  bool HasGroups() const { return hasGroups_; }
  // The memory the automaton holds.
  size_t Bytes() const;

 private:
  struct Builder;
  bool BuildClasses(const ProgramTables& tables, const DfaSettings& settings);
  bool Acyclic() const;
  void BuildBackwardEdges();

  std::vector<uint16_t> classMap_;
  std::vector<uint8_t> classSide_;
  std::vector<char16_t> representative_;
  int32_t classCount_ = 0;
  int32_t headClass_ = -1, tailClass_ = -1;
  bool usesLineChar_ = false, usesLineEnd_ = false, usesLineStart_ = false;
  bool hasGroups_ = false;
  std::vector<State> states_;
  std::vector<int32_t> targets_;
  std::vector<uint64_t> sets_;
  int32_t setWords_ = 0;
  int32_t entry_ = -1;
  std::vector<int32_t> topStates_;  // by program node, see StateAt
  std::vector<int32_t> passFrom_, passFromStart_;
  std::vector<int32_t> charFrom_, charFromStart_;
};

// The automaton of the program and the settings, built once and shared by
// every object, on any thread, that asks for the same one (it is not
// changed once built): the tool makes a fresh object for every file, and a
// build costs about as much as scanning a few hundred thousand units.
// `inversions` is what the case inversion gives for the units of the
// program's case-insensitive literals, `inverter` the inversion as a plain
// function when a case-insensitive class depends on the inversion of every
// unit (else nullptr): with the settings' strings they are all the
// automaton takes from the settings. nullptr when the program is refused.
std::shared_ptr<const DfaNfa> SharedNfa(const ProgramTables& tables, const DfaSettings& settings,
                                        const std::u16string& inversions, char16_t (*inverter)(char16_t));

}  // namespace regexpr
