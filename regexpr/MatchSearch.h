// Engine-internal: the search's start plan (MatchStartPlan.cpp; the scans
// it uses are in MatchScan.h), which the planner (MatchPlan.h) makes and
// picks the search's route from. The search itself (Matcher::Search,
// MatchSearch.cpp) is a switch on that route: it skips to the literal every
// match begins with (exact or in either case), to one of the literals that
// every way through the program begins with, to the first unit, over the
// runs of a leading class repeat, to an inner literal, to the units that
// can begin a match, or to the line starts; or it tries every position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MatchInner.h"
#include "MatchScan.h"
#include "MatchTables.h"

namespace regexpr {

// Where the attempts of a search can start, worked out from the program
// beside it and from the object's settings (word and space characters,
// line separators, case inversion), which the program does not hold.
struct StartPlan {
  enum class Kind : uint8_t {
    kAnywhere,    // every position
    kUnits,       // only where `units` holds the unit: every match begins with one of them
    kLineStarts,  // only at line starts: every match begins at one ("^" under m)
    kLiteral,     // only where the literal `literal` occurs: every match begins with it
    kLiteralCI,   // only where `literalScan` occurs in either case: every match begins with it
    kPrefixes,    // only where one of `prefixes` occurs: every match begins with one of them
  };
  Kind kind = Kind::kAnywhere;
  // kUnits: the first units; kLineStarts: the units after which a line starts.
  UnitSet units;
  // kUnits: every match begins with a word boundary ("\\b" before any
  // choice) and every first unit is a word character, so a match begins
  // only where a word begins.
  bool wordStarts = false;
  int32_t literal = -1;  // kLiteral: the literal's index in the program
  int32_t literalLength = 0;
  // kLiteral, kLiteralCI: the literal with the inversions of its units.
  LiteralScan literalScan;
  PrefixSet prefixes;  // kPrefixes
  // The case-insensitive characters whose inversions the plan holds, and
  // those inversions: the plan is worked out again when they change.
  std::u16string invertFrom, invertTo;
  // A literal every match contains, when finding it first pays (the
  // search then tries only the starts that can reach it; MatchInner.cpp).
  InnerLiteral inner;

  using Settings = MatchSettings;
  void Build(const ProgramTables& tables, const Settings& settings);
  // After Build: the inner literal, when it pays beside the plan's kind.
  void BuildInner(const ProgramTables& tables, const Settings& settings);
  // Whether the inversions of invertFrom are still invertTo.
  bool InversionsHold(const std::function<char16_t(char16_t)>& invert) const;
};

}  // namespace regexpr
