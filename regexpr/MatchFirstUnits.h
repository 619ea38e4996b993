// Engine-internal: what can come first in a match from a node of a compiled
// program. The walk follows every way from the node through nodes that
// consume nothing (assertions, group marks, empty nodes), into every
// alternative and past repeats that may take no copy, to the first node
// that consumes, and collects what that node can consume. It gives up
// where some way can succeed without consuming, goes round a loop or meets
// a back-reference, or where a first node's units cannot be listed.
//
// The repeats' follow sets (MatchTables.cpp) ask it with the program alone;
// the start plan and the planner's follow exclusions (MatchStartPlan.cpp,
// MatchPlan.cpp) ask it under the object's settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "MatchTables.h"

namespace regexpr {

// The most first units the start plan and the planner list.
inline constexpr size_t kMaxStartUnits = 4096;

class FirstUnitWalk {
 public:
  // Without settings only what the program alone fixes is listed: a
  // literal's first unit, the digits, a class's member list. With them
  // also the word and space classes by their members and a
  // case-insensitive literal's first unit with its inversion (the literal
  // test accepts exactly those two). The negated classes, the
  // case-insensitive classes and ANY have too many units to list.
  FirstUnitWalk(const ProgramTables& tables, const MatchSettings* settings, size_t limit)
      : t_(tables), s_(settings), limit_(limit) {}

  // The units that the first consuming node of every way from `node` can
  // consume (repeated units may stand twice); false when they cannot be
  // listed or are more than the limit.
  bool Units(int32_t node, std::vector<char16_t>& units);
  // The literals that the first consuming node of every way from `node`
  // consumes in full, with each unit's inversion in `others` for a
  // case-insensitive one (empty for a case-sensitive one); false when some
  // way begins with anything but a literal, or there are more than
  // PrefixSet::kMaxPrefixes. Needs the settings.
  bool Literals(int32_t node, std::vector<std::u16string>& units, std::vector<std::u16string>& others);

  // The case-insensitive units the walks read, and their inversions then:
  // what they found holds while the inversion still maps the one to the
  // other.
  std::u16string invertFrom, invertTo;

 private:
  bool Walk(int32_t node, int depth);
  bool Take(char16_t op, const char16_t* operand);

  const ProgramTables& t_;
  const MatchSettings* s_;
  size_t limit_;
  std::vector<char16_t>* units_ = nullptr;
  std::vector<std::u16string>* literals_ = nullptr;
  std::vector<std::u16string>* others_ = nullptr;
};

// The units that can come first from `node` under the settings, when the
// case inversion does not decide them (no case-insensitive literal among
// the first nodes); false otherwise or when they cannot be listed.
bool FirstUnitsFrom(const ProgramTables& tables, const MatchSettings& settings, int32_t node,
                    std::vector<char16_t>& units);

}  // namespace regexpr
