// One driver for the comparisons over generated cases: two sides (two
// configurations of this engine's search, or this engine and a peer) run
// every subject of every case, and every subject on which their matches
// differ is reported. The sides write their matches in one form, so that
// any two can be compared whole.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RegExpr.h"

namespace regexpr::testing {

// What a side made of one subject.
struct Outcome {
  enum Kind {
    kMatches,  // `text` holds every match
    kRefused,  // the expression does not compile (`error`: this engine's code)
    kGaveUp,   // a peer gave up on this subject (a match limit, say)
  };
  Kind kind = kMatches;
  // Each match "[g0 g1 ...] " with every group "start,end" (0-based, end
  // exclusive) or "-" when unset; this engine adds "error N" when a search
  // raises an error after the matches before it.
  std::string text;
  int32_t error = 0;
};

// One group of a match, as Outcome::text writes it.
inline std::string Span(long start, long end) {
  return std::to_string(start) + "," + std::to_string(end);
}

// Line breaks shown as "\n", so that a failure message stays on its lines.
inline std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// An outcome for a failure message.
inline std::string Describe(const Outcome& o) {
  switch (o.kind) {
    case Outcome::kRefused:
      return "refused" + (o.error != 0 ? " (error " + std::to_string(o.error) + ")" : std::string());
    case Outcome::kGaveUp:
      return "gave up";
    case Outcome::kMatches:
      break;
  }
  return o.text.empty() ? "(none)" : o.text;
}

// Every match of this engine's Exec/ExecNext loop with groups 0 to
// `groups` - 1, under `modifiers` (a modifier string); `setup` may change
// the object (the matcher's switches, say) after compiling and before the
// first search.
inline Outcome OurResults(const std::string& expr, const std::string& subject, const std::string& modifiers,
                          const std::function<void(TRegExpr&)>& setup = {}, int32_t groups = NSUBEXP) {
  Outcome out;
  TRegExpr r;
  r.SetModifierStr(std::u16string(modifiers.begin(), modifiers.end()));
  r.SetExpression(std::u16string(expr.begin(), expr.end()));
  try {
    r.Compile();
  } catch (const ERegExpr& e) {
    out.kind = Outcome::kRefused;
    out.error = e.ErrorCode;
    return out;
  }
  if (setup) setup(r);
  try {
    for (bool found = r.Exec(std::u16string(subject.begin(), subject.end())); found; found = r.ExecNext()) {
      out.text += "[";
      for (int32_t n = 0; n < groups; ++n) {
        if (n > 0) out.text += ' ';
        const int32_t start = r.MatchStart(n);
        out.text += start < 0 ? "-" : Span(start - 1, start - 1 + r.MatchLength(n));
      }
      out.text += "] ";
    }
  } catch (const ERegExpr& e) {
    out.text += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

// One generated case: an expression, its modifiers (a modifier string) and
// the subjects it is searched in; `peerExpr`, when not empty, is the same
// expression as a peer engine reads it.
struct GeneratedCase {
  std::string expr;
  std::string modifiers;
  std::vector<std::string> subjects;
  std::string peerExpr = {};
};

// One side of a comparison, named in failure messages.
struct Side {
  std::string name;
  std::function<Outcome(const GeneratedCase&, const std::string& subject)> run;
};

struct CompareStats {
  int compared = 0;     // subjects that both sides searched
  int refused = 0;      // cases skipped because a side refused the expression
  int differences = 0;  // subjects on which the two differ
};

// A difference as a failure message.
inline std::string DifferenceMessage(const GeneratedCase& c, const std::string& subject, const Side& a,
                                     const Outcome& first, const Side& b, const Outcome& second) {
  std::string out = c.expr;
  if (!c.peerExpr.empty() && c.peerExpr != c.expr) out += " (peer: " + c.peerExpr + ")";
  out += " (" + c.modifiers + ") on \"" + Printable(subject) + "\"\n  " + a.name + ": " + Describe(first) +
         "\n  " + b.name + ": " + Describe(second);
  return out;
}

// Runs `cases` cases from `next` on both sides, `a` first; calls `report`
// with a message for every subject whose results differ. A case is skipped
// from the subject on which a side refuses its expression, a subject on
// which a side gives up.
inline CompareStats CompareCases(int cases, const std::function<GeneratedCase()>& next, const Side& a,
                                 const Side& b, const std::function<void(const std::string&)>& report) {
  CompareStats stats;
  for (int e = 0; e < cases; ++e) {
    const GeneratedCase c = next();
    for (const std::string& subject : c.subjects) {
      const Outcome first = a.run(c, subject);
      if (first.kind == Outcome::kRefused) {
        ++stats.refused;
        break;
      }
      if (first.kind == Outcome::kGaveUp) continue;
      const Outcome second = b.run(c, subject);
      if (second.kind == Outcome::kRefused) {
        ++stats.refused;
        break;
      }
      if (second.kind == Outcome::kGaveUp) continue;
      ++stats.compared;
      if (first.text != second.text) {
        ++stats.differences;
        report(DifferenceMessage(c, subject, a, first, b, second));
      }
    }
  }
  return stats;
}

}  // namespace regexpr::testing
