// PCRE2 as a peer of this engine in the comparisons over generated cases.
// PCRE2 is an independent backtracking engine with the same leftmost-first
// order; the two read a large part of the dialect the same way.
//
// Where the two differ, and how the generated cases keep clear of it
// (Dialect::SharedWithPcre2 and SharedWithPcre2Extended, the subjects of
// a, b, c, A, B, 1, blank and LF that never end in LF):
//   - $ and \Z match before a final LF there: outside m PCRE2 is told
//     DOLLAR_ENDONLY, and no subject ends in LF;
//   - "." matches line breaks here unless s is off: PCRE2 gets DOTALL when
//     s is on;
//   - in multi-line mode lines also break here at CR, VT, FF, U+2028 and
//     U+2029, and a line starts after a final LF there: no subject holds
//     such a character or ends in LF;
//   - \s has no VT there; \w, \d, \b and case folding beyond ASCII follow
//     other tables: subjects are ASCII;
//   - {,n}, \z, \G, \Q, \0 and \10 read differently: never generated, and
//     a digit after a back-reference is put in a class;
//   - \b, \D, \W and \S inside a class are plain letters here: never
//     generated;
//   - a back-reference inside its own group reads the group's new start
//     here: only groups closed earlier are referred to;
//   - a quantifier after a quantifier is an error here and possessive
//     there: the expressions that this engine refuses are skipped;
//   - a loop pass that matched the empty string is the last one here (as
//     in Perl) for every loop beyond its minimum, in PCRE2 only for
//     unlimited repeats: bounded ranges stay off groups that can match the
//     empty string, or what can match it is repeated at most once;
//   - PCRE2 (10.42) reads "^" inside a group repeated {0} as anchoring the
//     search, even without its start optimisations: `(x|^b\*){0}?()$` on
//     "cbcab" finds nothing there and the empty match at the end here (and
//     in Perl); {0} stays off groups in both shared dialects;
//   - modifier g off makes every repetition non-greedy here: the peer's
//     text gets the "?" forms (ExpressionGenerator::Peer).
// After an empty match the next search starts one unit later, in both.
#pragma once

#include <cstdint>
#include <string>

#include "CompareDriver.h"
#include "ModifierFlags.h"
#include "Pcre2.h"

namespace regexpr::testing {

class Pcre2Peer {
 public:
  struct Settings {
    bool plainBacktracking = false;  // PCRE2's match limit then stands for a plain search's work
    uint32_t matchLimit = 0;         // 0: PCRE2's default
    int groups = 10;                 // groups 0 to groups - 1 are compared
  };

  explicit Pcre2Peer(Settings settings) : settings_(settings) {}

  // Every match of the same loop as this engine's Exec/ExecNext: after an
  // empty match the next search starts one unit later. The expression is
  // compiled once for as long as it and the modifiers stay the same.
  Outcome Results(const std::string& expr, const std::string& modifiers, const std::string& subject) {
    Outcome out;
    if (!pcre2_.Compiled() || expr != expr_ || modifiers != modifiers_) {
      expr_ = expr;
      modifiers_ = modifiers;
      const ModifierFlags f = ModifierFlags::Parse(modifiers);
      peers::Pcre2Settings s;
      s.flags = {f.i, f.m, f.s};
      s.plainBacktracking = settings_.plainBacktracking;
      s.matchLimit = settings_.matchLimit;
      s.groups = static_cast<uint32_t>(settings_.groups);
      if (!pcre2_.Compile(expr, s).empty()) {
        out.kind = Outcome::kRefused;
        return out;
      }
    }
    const int rc = pcre2_.ForEach(subject, [&](const PCRE2_SIZE* v, int set) {
      out.text += "[";
      for (int n = 0; n < settings_.groups; ++n) {
        if (n > 0) out.text += ' ';
        const bool used = n < set && v[2 * n] != PCRE2_UNSET;
        out.text += used ? Span(static_cast<long>(v[2 * n]), static_cast<long>(v[2 * n + 1])) : "-";
      }
      out.text += "] ";
    });
    if (rc < 0) out.kind = Outcome::kGaveUp;
    return out;
  }

  // A side of a comparison: the case's peer text under its modifiers.
  Side AsSide(const std::string& name = "PCRE2") {
    return {name, [this](const GeneratedCase& c, const std::string& subject) {
              return Results(c.peerExpr.empty() ? c.expr : c.peerExpr, c.modifiers, subject);
            }};
  }

 private:
  Settings settings_;
  std::string expr_, modifiers_;
  peers::Pcre2<char> pcre2_;
};

}  // namespace regexpr::testing
