// Engine-internal: the matcher's working data, kept by the expression
// object between searches: the shared search plan, what the object has
// worked out beside it, the per-search scratch (backtracking stack, memo,
// the lazy DFA's caches, the notes of a large input) and the statistics
// that tests read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Dfa.h"
#include "MatchMemo.h"
#include "MatchOnePass.h"
#include "MatchOptions.h"
#include "MatchPlan.h"
#include "MatchStack.h"
#include "RegExpr.h"

namespace regexpr {

// What ExecFrom learnt before a search by the matcher: no `unit` in
// [start, unitFrom) (the must-have scan); none of the plan's literals, or
// of its inner literal, in [start, leadFrom) (FindLead); the DFA has just
// given up on the search.
struct TRegExpr::SearchHints {
  char16_t unit = 0;
  int32_t unitFrom = 0;
  int32_t leadFrom = 0;
  bool skipDfa = false;
};

// The matcher's working data, owned by the expression object and kept
// between searches.
struct TRegExpr::MatcherData {
  // What the searches take from the program and the settings alone,
  // shared with the objects of the same (MatchPlan.h); replaced by Prepare
  // when they change.
  std::shared_ptr<const SearchPlan> plan;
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
  // Matches whose groups were filled after their search, and attempts the
  // DFA went on with from a lead literal (tests).
  uint64_t lateFills = 0;
  uint64_t dfaResumes = 0;
  size_t stackBytes = 0;  // the backtracking stack's size at the end of the last search
  FailureMemo memo;
  // The occurrences of a literal that every match holds, noted by the pass
  // that measured a large input (the search of that input reads them
  // instead of scanning for them), and that literal when no plan holds it.
  LiteralNotes notes;
  LiteralScan notedLiteral;
  // The routes of the searches (ChooseRoutes) for the plan and the
  // options they were chosen under.
  RoutePlan routes;
  MatcherOptions routesOptions;
  // Whether the program makes no choice under the settings above (1 or 0,
  // -1 until first asked after the plan was made), and then its one path.
  int8_t onePass = -1;
  OnePassPlan onePassPlan;
  // The lazy DFA of the program and the settings above, built on first use.
  DfaSearch dfa;
  // What the object's searches have made of the planner's route (the
  // planner's choice is `routes`): kDfa, the DFA is built and usable for
  // the program and settings, its case inversions hold without a check and
  // a match's groups can wait: the next searches go to it at once, without
  // setting up a matcher (SearchDirect). Set by the matcher's search,
  // dropped when the program, a setting or the options (handed to a test)
  // changed. kMatcher: through the matcher (the planner's RoutePlan::lead
  // tells what ExecFrom checks first).
  enum class Route : uint8_t { kMatcher, kDfa };
  Route route = Route::kMatcher;
  // The object's data was handed out to a caller that may change the
  // options (Matcher::Data): every search compares them with those the
  // last Prepare read, and when they differ sets up a matcher, whose
  // Prepare brings the routes up to date.
  bool optionsExposed = false;
  MatcherOptions preparedOptions;
  bool directHint = false;  // directStarts applies
  DfaStarts directStarts;

  // The object's copy of its input (Exec, InputString), handed to the
  // thread's spare memory when the object dies.
  InputCopy input;

  // The object's case inversion when it is a plain function (called
  // directly, without std::function), else nullptr.
  char16_t (*invertFast)(char16_t) = nullptr;

  // Whether the start plan's and the DFA's case inversions were built or
  // checked with the engine's own inversion since the settings last
  // changed: they then hold without a check.
  bool planInversionsChecked = false;
  bool dfaInversionsChecked = false;

  // Resets what a search reports (ExecFrom, before it starts).
  void StartSearch() {
    ++searchCount;
    attempts = 0;
    steps = 0;
    memoUsed = false;
    stackBytes = 0;
    inputLength = kNoPos;
  }
  // Brings the tables up to date with the object's program and settings:
  // at once when nothing changed since the last time (the common case of
  // every search after the first).
  void Prepare(const TRegExpr& re) {
    const bool held = OptionsHeld();
    if (!re.fSettingsChanged && held && planInversionsChecked && plan != nullptr) return;
    if (!held) route = Route::kMatcher;
    PrepareAll(re);
    preparedOptions = options;
  }
  // Whether the options are those of the last Prepare: always, unless they
  // were handed out (a test may change them at any time, also through a
  // reference it keeps).
  bool OptionsHeld() const { return !optionsExposed || options == preparedOptions; }
  void PrepareAll(const TRegExpr& re);
  // Builds the DFA for the program and settings unless it is built and
  // still holds; false when it refuses the program.
  bool PrepareDfa(const DfaSettings& settings);
  void SetRoute(Route r) { route = r; }
  // The first occurrence at or after `start` in in[0, end) of the plan's
  // literal (kLiteral, kLiteralCI), of one of its prefixes (kPrefixes) or
  // of its inner literal (the other kinds); kNoPos when none.
  int32_t FindLead(const char16_t* in, int32_t start, int32_t end) const;
  // The DFA search of re's input from `start` as Matcher::SearchDfa makes
  // it: 1 found (register 0 set, the groups left to be filled when read),
  // 0 none, -1 when the DFA gave up (the matcher searches without it).
  int SearchDirect(TRegExpr& re, int32_t start);
};

}  // namespace regexpr
