// Engine-internal: the search plan, everything a search takes from the
// program and the object's settings alone (the program's tables, the
// settings' classes, the start plan), worked out once and never changed
// afterwards. Objects with the same program and settings share one plan,
// on any thread: the tool makes a fresh object for every file, and working
// the plan out costs more than searching a small file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MatchOptions.h"
#include "MatchSearch.h"
#include "MatchTables.h"
#include "RegExpr.h"

namespace regexpr {

// How a search finds its match. The planner picks one per program,
// settings and options (ChooseRoutes); a search is a switch on it
// (Matcher::Search). Each but kDfa is a way of the backtracker to choose
// the starts of its attempts.
enum class SearchRoute : uint8_t {
  kDfa,           // the lazy DFA finds the match, an attempt fills its groups when read
  kAnchored,      // one attempt at the search's start ("^" outside m)
  kLiteral,       // where the literal every match begins with occurs (in either case too)
  kPrefixes,      // where one of the few literals every match begins with occurs
  kFirstUnit,     // where the unit every match begins with occurs
  kLeadLiteral,   // over a leading class run, from the literal it cannot hold
  kLeadRepeat,    // one attempt per run of the leading class repeat
  kInner,         // where a literal every match holds occurs, the starts that reach it
  kUnits,         // where a unit that can begin a match occurs
  kLineStarts,    // at line starts
  kEveryPosition  // every position
};
constexpr int kRouteCount = 11;
constexpr int32_t kLeadPairReach = 64;

struct SearchPlan {
  ProgramTables tables;
  // The object's word, space and line separator characters, as given and
  // as sets; its paired line separator.
  std::u16string wordSource, spaceSource, separatorSource;
  CharSet word, space, separators;
  bool paired = false;
  char16_t head = 0, tail = 0;
  // Where attempts can start.
  StartPlan startPlan;
  // The start plan's prefixes (kPrefixes) as literals, each unit with its
  // other case in `prefixOthers` (the unit itself when it has none): a
  // search over a short text looks for them itself. Empty when there are
  // more than kShortPrefixes.
  static constexpr size_t kShortPrefixes = 4;
  std::vector<std::u16string> prefixUnits, prefixOthers;
  // Whether the class of the leading repeat (tables.leadRepeat) accepts
  // none of the literal after it, under the settings: known only when the
  // class does not read a case inversion other than the engine's own.
  bool leadExcluded = false;
  // The lead-literal route's second unit: one that every match holds at
  // this distance (1 to kLeadPairReach) after the literal, 0 for none.
  int32_t leadPairDistance = 0;
  char16_t leadPairUnit = 0;
  // Per repeat (by its index in tables.repeats): 1 when the repeat's class
  // accepts none of the units its successor can begin with under the
  // settings, where the tables alone cannot tell (followStatic false): only
  // its longest count can be followed, as for a static exclusion.
  std::vector<uint8_t> followExcluded;
  // The compiler's hints for the program: only the input's start can
  // match ("^" outside m); the unit every match begins with (0: none).
  bool anchored = false;
  char16_t firstUnit = 0;

  MatchSettings Settings(const TRegExprInvertCaseFunction& invert) const {
    return MatchSettings{wordSource, spaceSource, separatorSource, paired, head, tail, invert};
  }
  // Whether the plan was made for re's program and settings, the case
  // inversion aside (the start plan checks what it took from it), with the
  // tables' follow sets on or off.
  bool Fits(const TRegExpr& re, bool followSets) const;

  // The plan for re's program and settings. With the engine's own case
  // inversion, whose results never change, it is shared with every object
  // that asks for the same; with another inversion it is the object's own.
  static std::shared_ptr<const SearchPlan> For(const TRegExpr& re, bool followSets);

 private:
  static std::shared_ptr<const SearchPlan> Make(const TRegExpr& re, bool followSets);
};

// Units an object's searches cover before the lazy DFA takes them: its
// build (or finding the shared automaton and setting up its caches) costs
// about as much as scanning a few thousand units.
constexpr int64_t kDfaAfter = 8192;

// What a search checks before it sets up a matcher over a short rest of
// its input: every match begins with, or holds, a literal (LeadCheck::
// kLiteral: `units`; kEitherCase: each unit in `units` or `others`) or
// begins with one of the start plan's prefixes (kPrefixes); when none
// occurs, the search fails without a matcher.
enum class LeadCheck : uint8_t { kNone, kLiteral, kEitherCase, kPrefixes };

// The routes of an object's searches: `route`, and the backtracker's when
// route is kDfa and the DFA does not take the search; and how the DFA is
// used.
struct RoutePlan {
  SearchRoute route = SearchRoute::kEveryPosition;
  SearchRoute matcherRoute = SearchRoute::kEveryPosition;
  // The lead-literal route goes on from each literal by the DFA.
  bool resumeByDfa = false;
  // The groups of a match the DFA found are filled when first read (else
  // by the search, at once): the case inversion is a plain function, so
  // it holds no state that could change before then.
  bool lateGroups = false;
  // The units the object's searches cover before the DFA takes them (kDfa,
  // resumeByDfa); 0: from the first search.
  int64_t dfaAfter = kDfaAfter;
  // The check before the matcher, and its literal (in the plan's storage).
  LeadCheck lead = LeadCheck::kNone;
  const char16_t* leadUnits = nullptr;
  const char16_t* leadOthers = nullptr;
  int32_t leadLength = 0;

  // The DFA cannot run the program under the object's settings (its
  // automaton was refused when first built): the backtracker's routes
  // alone from now on.
  void DropDfa() {
    route = matcherRoute;
    resumeByDfa = false;
  }
};

// Whether the search can take the route for this plan and program (a
// literal route needs its literal, and so on; kDfa and kEveryPosition
// always can).
bool RouteApplies(SearchRoute route, const SearchPlan& plan);
// The routes for the plan, the program and the options: the forced route
// of the options when it applies (kDfa: with the DFA on), else the best
// one. `plainInversion`: the object's case inversion is a plain function.
RoutePlan ChooseRoutes(const SearchPlan& plan, const MatcherOptions& options, bool plainInversion);

}  // namespace regexpr
