// Engine-internal: the search's start plan and scanning primitives. The
// search itself (Matcher::Search, MatchSearch.cpp) chooses the start
// positions of the attempts: it skips to the first unit the search hints
// name, over the runs of a leading class repeat, to the units that can
// begin a match, or to the line starts; it tries the plain interpreter at
// every position that is left.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "MatchTables.h"

namespace regexpr {

// A set of 16-bit units to scan for: up to kListed units are compared
// eight at a time with SSE2; a larger set is a bitmap of all 65536 units.
class UnitSet {
 public:
  static constexpr size_t kListed = 8;
  void Assign(std::vector<char16_t> units);
  bool Empty() const { return units_.empty(); }
  const std::vector<char16_t>& Units() const { return units_; }
  bool Contains(char16_t c) const {
    if (!bits_.empty()) return ((bits_[c >> 6] >> (c & 63)) & 1) != 0;
    for (char16_t u : units_) {
      if (u == c) return true;
    }
    return false;
  }
  // The first position in [from, to) that holds a unit of the set, or `to`.
  const char16_t* Find(const char16_t* from, const char16_t* to) const;

 private:
  std::vector<char16_t> units_;  // sorted, distinct
  std::vector<uint64_t> bits_;   // when there are more than kListed
};

// Where the attempts of a search can start, worked out from the program
// beside it and from the object's settings (word and space characters,
// line separators, case inversion), which the program does not hold.
struct StartPlan {
  enum class Kind : uint8_t {
    kAnywhere,    // every position
    kUnits,       // only where `units` holds the unit: every match begins with one of them
    kLineStarts,  // only at line starts: every match begins at one ("^" under m)
    kLiteral,     // only where the literal `literal` occurs: every match begins with it
  };
  Kind kind = Kind::kAnywhere;
  // kUnits: the first units; kLineStarts: the units after which a line starts.
  UnitSet units;
  int32_t literal = -1;  // kLiteral: the literal's index in the program
  int32_t literalLength = 0;
  // The case-insensitive characters whose inversions the plan holds, and
  // those inversions: the plan is worked out again when they change.
  std::u16string invertFrom, invertTo;

  struct Settings {
    const std::u16string& word;
    const std::u16string& space;
    const std::u16string& separators;
    bool paired;
    char16_t head, tail;
    const std::function<char16_t(char16_t)>& invert;
  };
  void Build(const ProgramTables& tables, const Settings& settings);
  // Whether the inversions of invertFrom are still invertTo.
  bool InversionsHold(const std::function<char16_t(char16_t)>& invert) const;
};

// The first position in [from, to) where the `length` units of `literal`
// occur in full before `to`, or `to`.
const char16_t* FindLiteral(const char16_t* from, const char16_t* to, const char16_t* literal,
                            int32_t length);

// FindUnit returns the first position
// in [from, to) that holds c, or `to`.
const char16_t* FindUnit(const char16_t* from, const char16_t* to, char16_t c);
// Finds the first U+0000 in [from, limit) (limit when there is none) and
// sets `first` to the first c before it, or to it when there is none.
const char16_t* FindZeroNoting(const char16_t* from, const char16_t* limit, char16_t c,
                               const char16_t*& first);

}  // namespace regexpr
