// Helpers for the tests that compare an optimised search with the plain one
// (the matcher's switches in MatcherOptions) or this engine with PCRE2: the
// shared generator and comparison driver (regexpr/testing), with failures
// reported to the test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CompareDriver.h"
#include "ExpressionGenerator.h"
#include "Matcher.h"
#include "RegExpr.h"

namespace regexpr::testing {

// A configuration of the search, named in failure messages.
struct SearchConfig {
  const char* name;
  std::function<void(MatcherOptions&)> configure;
};

// Every result of the Exec/ExecNext loop under `configure` as one string
// (Outcome::text), or "refused" when the expression does not compile.
inline std::string AllResults(const std::string& expr, const std::string& subject,
                              const std::string& modifiers,
                              const std::function<void(MatcherOptions&)>& configure) {
  const Outcome o =
      OurResults(expr, subject, modifiers, [&](TRegExpr& r) { configure(Matcher::Data(r).options); });
  return o.kind == Outcome::kRefused ? "refused" : o.text;
}

// Every match of a compiled object's Exec/ExecNext loop over `subject` with
// all its groups, as "[ start:length ...]" each, then the code of a
// run-time error that ends the loop.
inline std::string MatchLoopText(TRegExpr& r, const std::u16string& subject) {
  std::string out;
  try {
    for (bool found = r.Exec(subject); found; found = r.ExecNext()) {
      out += "[";
      for (int32_t n = 0; n < NSUBEXP; ++n) {
        out += ' ' + std::to_string(r.MatchStart(n)) + ":" + std::to_string(r.MatchLength(n));
      }
      out += "]";
    }
  } catch (const ERegExpr& e) {
    out += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

// This engine under a search configuration, as a side of a comparison.
inline Side Ours(const SearchConfig& config, int32_t groups = NSUBEXP) {
  return {config.name, [config, groups](const GeneratedCase& c, const std::string& subject) {
            return OurResults(
                c.expr, subject, c.modifiers,
                [&](TRegExpr& r) { config.configure(Matcher::Data(r).options); }, groups);
          }};
}

// Compares `cases` cases from `next` on both sides and fails the test on
// every subject whose results differ (the first 20 in full).
inline CompareStats CompareOnGeneratedCases(int cases, const std::function<GeneratedCase()>& next,
                                            const Side& a, const Side& b) {
  int reported = 0;
  const CompareStats stats = CompareCases(cases, next, a, b, [&](const std::string& message) {
    if (++reported <= 20) ADD_FAILURE() << message;
  });
  EXPECT_EQ(stats.differences, 0);
  return stats;
}

// The same for two configurations of this engine; expressions that do not
// compile are skipped. Returns the number of subjects compared.
inline int CompareOnGeneratedCases(int cases, const std::function<GeneratedCase()>& next,
                                   const SearchConfig& a, const SearchConfig& b) {
  return CompareOnGeneratedCases(cases, next, Ours(a), Ours(b)).compared;
}

}  // namespace regexpr::testing
