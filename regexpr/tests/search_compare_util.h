// Helpers for the tests that compare an optimised search with the plain one
// (the matcher's switches in MatcherOptions): a deterministic generator of
// expressions and subjects, and every result of the Exec/ExecNext loop as
// one string, so that two configurations can be compared whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Matcher.h"
#include "RegExpr.h"

namespace regexpr::testing {

// A small deterministic generator (the same cases on every run).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[Below(N)];
  }

 private:
  uint64_t state_;
};

// Expressions of this engine's dialect over the letters a, b, c, the digit
// 1, blank, "@", "." and LF: classes, anchors, groups, alternation, every
// quantifier (greedy and not, counted, also on groups, so counted loops and
// BRANCH/BACK loops), and back-references when asked for.
class ExpressionGenerator {
 public:
  ExpressionGenerator(Random& random, bool backReferences)
      : random_(random), backReferences_(backReferences) {}

  std::string Next() {
    groups_ = 0;
    closed_.clear();
    return Alternatives(0);
  }

  // A one-character term: a literal or a class.
  std::string CharTerm() {
    static const char* const kAtoms[] = {"a",    "b",    "c",      "@",      "\\.", ".",   "[ab]",
                                         "[^a]", "[^@]", "[a-c1]", "[a-c.]", "\\d", "\\D", "\\w",
                                         "\\W",  "\\s",  "\\S",    " ",      "[@b]"};
    return random_.Pick(kAtoms);
  }

  std::string Quantifier() {
    static const char* const kQuantifiers[] = {"*",    "+",     "?",     "{2}",   "{1,}",
                                               "{0,}", "{0,2}", "{2,3}", "{1,2}", "{0}"};
    std::string q = random_.Pick(kQuantifiers);
    if (random_.OneIn(3)) q += "?";
    return q;
  }

 private:
  std::string Alternatives(int depth) {
    std::string s = Sequence(depth);
    while (random_.OneIn(depth == 0 ? 4 : 3)) {
      s += '|';
      s += Sequence(depth);
    }
    return s;
  }

  std::string Sequence(int depth) {
    std::string s;
    const uint32_t pieces = 1 + random_.Below(3);
    for (uint32_t i = 0; i < pieces; ++i) s += Piece(depth);
    return s;
  }

  std::string Piece(int depth) {
    static const char* const kAnchors[] = {"^", "$", "\\b", "\\B"};
    if (random_.OneIn(12)) return random_.Pick(kAnchors);
    std::string atom;
    const uint32_t kind = random_.Below(10);
    if (kind < 3 && depth < 3 && groups_ < 9) {
      const int number = ++groups_;
      atom = '(';
      atom += Alternatives(depth + 1);
      atom += ')';
      closed_.push_back(number);
    } else if (kind == 3 && backReferences_ && !closed_.empty()) {
      atom = '\\';
      atom += std::to_string(closed_[random_.Below(static_cast<uint32_t>(closed_.size()))]);
    } else if (kind == 4) {
      static const char* const kLiterals[] = {"ab", "@b", "a.", "ba", "c@"};
      atom = random_.Pick(kLiterals);
      return atom;  // a quantifier would take only its last character
    } else {
      atom = CharTerm();
    }
    if (random_.OneIn(2)) return atom;
    return atom + Quantifier();
  }

  Random& random_;
  bool backReferences_;
  int groups_ = 0;
  std::vector<int> closed_;
};

inline std::string Subject(Random& random, uint32_t maxLength = 12) {
  static const char kUnits[] = "aaabbbcc1 @.\n";
  std::string s;
  const uint32_t length = random.Below(maxLength + 1);
  for (uint32_t i = 0; i < length; ++i) s += kUnits[random.Below(sizeof(kUnits) - 1)];
  return s;
}

// Every match of the Exec/ExecNext loop with all its groups ("start:length"
// or "-"), or "error N" after the matches found before it; "refused" when
// the expression does not compile. `configure` sets the matcher's switches
// before the first search.
inline std::string AllResults(const std::string& expr, const std::string& subject,
                              const std::string& modifiers,
                              const std::function<void(MatcherOptions&)>& configure) {
  TRegExpr r;
  r.SetModifierStr(std::u16string(modifiers.begin(), modifiers.end()));
  r.SetExpression(std::u16string(expr.begin(), expr.end()));
  try {
    r.Compile();
  } catch (const ERegExpr&) {
    return "refused";
  }
  configure(Matcher::Data(r).options);
  std::string out;
  try {
    for (bool found = r.Exec(std::u16string(subject.begin(), subject.end())); found; found = r.ExecNext()) {
      out += "[";
      for (int32_t n = 0; n < NSUBEXP; ++n) {
        if (n > 0) out += ' ';
        const int32_t start = r.MatchStart(n);
        out += start < 0 ? "-" : std::to_string(start) + ":" + std::to_string(r.MatchLength(n));
      }
      out += "] ";
    }
  } catch (const ERegExpr& e) {
    out += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

inline std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// One generated case: an expression, its modifiers and the subjects it is
// searched in.
struct GeneratedCase {
  std::string expr;
  std::string modifiers;
  std::vector<std::string> subjects;
};

// A configuration of the search, named in failure messages.
struct SearchConfig {
  const char* name;
  std::function<void(MatcherOptions&)> configure;
};

// Searches `cases` cases from `next` under both configurations and reports
// every subject whose results differ (the first 20 in full). Expressions
// that do not compile are skipped. Returns the number of subjects compared.
inline int CompareOnGeneratedCases(int cases, const std::function<GeneratedCase()>& next, const SearchConfig& a,
                                   const SearchConfig& b) {
  int compared = 0, differences = 0;
  for (int e = 0; e < cases; ++e) {
    const GeneratedCase c = next();
    for (const std::string& subject : c.subjects) {
      const std::string first = AllResults(c.expr, subject, c.modifiers, a.configure);
      if (first == "refused") break;
      ++compared;
      const std::string second = AllResults(c.expr, subject, c.modifiers, b.configure);
      if (first != second && ++differences <= 20) {
        ADD_FAILURE() << c.expr << " (" << c.modifiers << ") on \"" << Printable(subject) << "\"\n  " << a.name
                      << ": " << first << "\n  " << b.name << ": " << second;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  return compared;
}

}  // namespace regexpr::testing
