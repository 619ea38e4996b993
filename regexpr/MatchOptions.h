// Engine-internal: the switches that tests and fuzzers set on an object's
// matcher to compare the optimised search with the plain one (every
// combination finds the same matches).
#pragma once

#include <cstddef>
#include <cstdint>

namespace regexpr {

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
  bool dfa = true;         // false: the backtracker alone searches (no lazy DFA)
  // true: the lazy DFA also where the backtracker's literal scans are
  // faster (a literal or a unit that every match begins with), and from
  // the object's first search on (not only once it has searched enough
  // text to repay building the DFA)
  bool dfaEverywhere = false;
  // true: the lazy DFA from the object's first search on, where it would
  // search once enough text was searched; literal-led searches keep their
  // plans
  bool dfaAtOnce = false;
  // true: a search led by a class run and the literal after it (the
  // lead-literal plan) goes on from the literal by the lazy DFA, once the
  // object has searched enough text to repay building it; false: by the
  // backtracker
  bool dfaResume = true;
  // true: when the DFA found a match of a program with groups, the
  // groups are filled when first read; false: at once, by the search
  bool lazyGroups = true;
  // true: a program in which no attempt has a choice to make runs its
  // attempts as a straight walk (MatchOnePass.cpp); false: by the
  // interpreter
  bool onePass = true;
  // A search from the start of an input of at least this many units notes
  // the occurrences of a literal that every match holds in the pass that
  // measures the input, and the searches over it read them from the notes
  // (0: every input; SIZE_MAX: none). Shorter inputs stay in the cache for
  // the search's own scan.
  size_t noteFrom = size_t{1} << 15;
  // The route every search takes (SearchRoute, MatchPlan.h), when it
  // applies to the program; -1: the planner's choice.
  int route = -1;

  bool operator==(const MatcherOptions&) const = default;
};

}  // namespace regexpr
