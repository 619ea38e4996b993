// Engine-internal: a literal that every match contains, found before the
// match start (MatchInner.cpp). The search finds each occurrence of the
// literal and tries only the starts from which a match can reach it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MatchTables.h"

namespace regexpr {

// A case-sensitive literal node that every way through the program passes,
// with what can come before it: at most `width` units (kMaxCount: no
// bound), each of them a unit of `before` (or any unit, when anyBefore).
struct InnerLiteral {
  int32_t literal = -1;  // the literal's text in the program; -1: no such literal
  int32_t length = 0;
  int32_t width = 0;
  bool anyBefore = false;
  std::vector<uint64_t> before;  // a bitmap of all 65536 units

  // Works the literal out from the program and the object's word, space and
  // line separator characters (the classes that depend on them); leaves
  // literal at -1 when none qualifies.
  void Build(const ProgramTables& tables, const std::u16string& word, const std::u16string& space,
             const std::u16string& separators);
  bool Before(char16_t c) const { return anyBefore || ((before[c >> 6] >> (c & 63)) & 1) != 0; }
  // The start of the run of `before` units that ends at q, no further back
  // than floor.
  int32_t RunStart(const char16_t* input, int32_t q, int32_t floor) const {
    if (anyBefore) return floor;
    while (q > floor && Before(input[q - 1])) --q;
    return q;
  }
};

}  // namespace regexpr
