// Engine-internal: the one-pass form of a program that makes no choices
// (MatchOnePass.cpp): the nodes of its only path, in order, as steps.
#pragma once

#include <cstdint>
#include <vector>

#include "MatchTables.h"
#include "RegExpr.h"

namespace regexpr {

inline constexpr int32_t kMaxGroups = NSUBEXP;

struct OnePassStep {
  enum Kind : uint8_t {
    kBol,
    kEol,
    kBolMl,
    kEolMl,
    kBound,
    kNotBound,
    kSet,       // one character of `set`
    kChar,      // one character that the node `node` accepts
    kLineChar,  // ANYML
    kLiteral,   // the EXACTLY node `node`
    kLiteralCI,
    kBackRef,    // group a again (b: caseless)
    kOpen,       // group a starts
    kClose,      // group a ends
    kRepeat,     // from a to b copies of the operand node `node`, as many as there are
    kRepeatSet,  // the same for an operand that tests `set`
    kEnd,
  };
  Kind kind = kEnd;
  int32_t node = 0;
  int32_t a = 0, b = 0;
  const CharSet* set = nullptr;
};

struct OnePassPlan {
  std::vector<OnePassStep> steps;  // ends with kEnd
  // The groups the steps set (each group has one OPEN and one CLOSE).
  int32_t groups[kMaxGroups] = {};
  int32_t groupCount = 0;
};

}  // namespace regexpr
