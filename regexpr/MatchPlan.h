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

#include "MatchSearch.h"
#include "MatchTables.h"
#include "RegExpr.h"

namespace regexpr {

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

}  // namespace regexpr
