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

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>
#include <string>

#include "CompareDriver.h"

namespace regexpr::testing {

// The modifiers i, m, s and g of a modifier string, from this engine's
// defaults (i and m off, s and g on).
struct ModifierFlags {
  bool i = false, m = false, s = true, g = true;

  static ModifierFlags Parse(const std::string& modifiers) {
    ModifierFlags f;
    bool on = true;
    for (char c : modifiers) {
      switch (c) {
        case '-':
          on = false;
          break;
        case 'i':
          f.i = on;
          break;
        case 'm':
          f.m = on;
          break;
        case 's':
          f.s = on;
          break;
        case 'g':
          f.g = on;
          break;
        default:
          break;
      }
    }
    return f;
  }
  // A modifier string that sets all four: the ones on, then "-" and the
  // ones off.
  std::string Str() const {
    std::string on, off;
    (i ? on : off) += 'i';
    (m ? on : off) += 'm';
    (s ? on : off) += 's';
    (g ? on : off) += 'g';
    return off.empty() ? on : on + "-" + off;
  }
};

class Pcre2Peer {
 public:
  struct Settings {
    // Without its shortcuts PCRE2's match limit stands for the work of a
    // plain backtracking search (the shortcuts change no result).
    bool plainBacktracking = false;
    uint32_t matchLimit = 0;  // 0: PCRE2's default
    int groups = 10;          // groups 0 to groups - 1 are compared
  };

  explicit Pcre2Peer(Settings settings) : settings_(settings) {}
  Pcre2Peer(const Pcre2Peer&) = delete;
  Pcre2Peer& operator=(const Pcre2Peer&) = delete;
  ~Pcre2Peer() { Release(); }

  static uint32_t Options(const ModifierFlags& f, bool plainBacktracking) {
    uint32_t options = f.s ? PCRE2_DOTALL : 0;
    if (f.m) options |= PCRE2_MULTILINE;
    options |= PCRE2_DOLLAR_ENDONLY;  // applies only where multi-line does not
    if (f.i) options |= PCRE2_CASELESS;
    if (plainBacktracking)
      options |= PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR;
    return options;
  }

  // Every match of the same loop as this engine's Exec/ExecNext: after an
  // empty match the next search starts one unit later. The expression is
  // compiled once for as long as it and the modifiers stay the same.
  Outcome Results(const std::string& expr, const std::string& modifiers, const std::string& subject) {
    Outcome out;
    if (code_ == nullptr || expr != expr_ || modifiers != modifiers_) {
      Release();
      expr_ = expr;
      modifiers_ = modifiers;
      int error = 0;
      PCRE2_SIZE offset = 0;
      code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr.data()), expr.size(),
                            Options(ModifierFlags::Parse(modifiers), settings_.plainBacktracking), &error,
                            &offset, nullptr);
      if (code_ == nullptr) {
        out.kind = Outcome::kRefused;
        return out;
      }
      data_ = pcre2_match_data_create(static_cast<uint32_t>(settings_.groups), nullptr);
      if (settings_.matchLimit != 0) {
        context_ = pcre2_match_context_create(nullptr);
        pcre2_set_match_limit(context_, settings_.matchLimit);
      }
    }
    for (size_t start = 0; start <= subject.size();) {
      const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                                 0, data_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        out.kind = Outcome::kGaveUp;
        return out;
      }
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data_);
      out.text += "[";
      for (int n = 0; n < settings_.groups; ++n) {
        if (n > 0) out.text += ' ';
        const bool set = n < rc && v[2 * n] != PCRE2_UNSET;
        out.text += set ? Span(static_cast<long>(v[2 * n]), static_cast<long>(v[2 * n + 1])) : "-";
      }
      out.text += "] ";
      start = v[1] + (v[0] == v[1] ? 1 : 0);
    }
    return out;
  }

  // A side of a comparison: the case's peer text under its modifiers.
  Side AsSide(const std::string& name = "PCRE2") {
    return {name, [this](const GeneratedCase& c, const std::string& subject) {
              return Results(c.peerExpr.empty() ? c.expr : c.peerExpr, c.modifiers, subject);
            }};
  }

 private:
  void Release() {
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
    context_ = nullptr;
    data_ = nullptr;
    code_ = nullptr;
  }

  Settings settings_;
  std::string expr_, modifiers_;
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
};

}  // namespace regexpr::testing
