// Helpers for the matcher's tests: a search and its registers as one short,
// readable string, so that tables can state whole results.
#pragma once

#include <string>

#include "RegExpr.h"
#include "test_util.h"

namespace regexpr::testing {

// The registers of the last search: "start:length" (1-based) for group 0 up
// to SubExprMatchCount, "-" for a group that is not set; "none" when the
// search found nothing.
inline std::string Registers(const TRegExpr& r) {
  if (r.MatchStart(0) < 0) return "none";
  std::string out;
  for (int32_t n = 0; n <= r.SubExprMatchCount(); ++n) {
    if (n > 0) out += ' ';
    if (r.MatchStart(n) < 0) {
      out += '-';
    } else {
      out += std::to_string(r.MatchStart(n)) + ":" + std::to_string(r.MatchLength(n));
    }
  }
  return out;
}

// The first match of `expr` in `input` under `modifiers`, as Registers
// gives it, or "error N" when the search raised error N.
inline std::string FirstMatch(const std::string& expr, const std::u16string& input,
                              const std::string& modifiers = "") {
  TRegExpr r;
  try {
    r.SetModifierStr(U16(modifiers));
    r.SetExpression(U16(expr));
    r.Exec(input);
  } catch (const ERegExpr& e) {
    return "error " + std::to_string(e.ErrorCode);
  }
  return Registers(r);
}

inline std::string FirstMatch(const std::string& expr, const std::string& input,
                              const std::string& modifiers = "") {
  return FirstMatch(expr, U16(input), modifiers);
}

// Every match of the Exec/ExecNext loop: "start:length" of each, separated
// by blanks ("" when there is none).
inline std::string AllMatches(TRegExpr& r, const std::u16string& input) {
  std::string out;
  for (bool found = r.Exec(input); found; found = r.ExecNext()) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.MatchStart(0)) + ":" + std::to_string(r.MatchLength(0));
  }
  return out;
}

inline std::string AllMatches(const std::string& expr, const std::u16string& input,
                              const std::string& modifiers = "") {
  TRegExpr r;
  r.SetModifierStr(U16(modifiers));
  r.SetExpression(U16(expr));
  return AllMatches(r, input);
}

}  // namespace regexpr::testing
