// Fuzz target: searching, substituting, splitting and replacing.
//
// Input: option byte 0 (bits 0-3: which settings fields apply, bits 4-5: the
// case-inversion function, bit 6: the ReplaceEx function runs searches of its
// own, bit 7: modifiers through the single-letter setters as well), option
// byte 1 (an ExecPos offset, from -3 up, by its value modulo 48; bit 7: the
// occurrence notes on every input), option byte 2 (bits 0-5: modifier bits
// for the setters, bit 6: the lazy DFA where it would search, bit 7: no
// lazy DFA, else the lazy DFA everywhere); then fields: modifier string, expression, subject, template,
// word characters, space characters, line separators, paired separator.
//
// The engine backtracks, so some expressions take exponential time by
// design. To keep single inputs short, the texts are capped, and the search
// loop is timed on ever longer prefixes of the subject: an input is dropped
// once a loop takes more than kBudget (each further unit multiplies the time
// by a bounded factor, so a search that never ends is still reported as a
// time-out).
//
// What must hold, for every expression that compiles:
//   - an object that searched with another expression and other settings
//     before finds the same matches as a new one, and the subject cut at its
//     first U+0000 gives them too;
//   - the plain backtracker (no lazy DFA, every start position tried, every
//     count of a repeat tried unless a literal follows it) finds
//     the same matches with the same groups, where it stays within kBudget;
//   - the Exec/ExecNext loop ends; every match lies inside the searched text
//     (up to its first U+0000), after the previous one (one unit later after
//     an empty match); every group lies inside its match, and MatchText,
//     MatchStart, MatchLength and SubExprMatchCount agree with each other;
//   - no run-time error but 1014 (too many nested counted loops);
//   - ExecPos from any offset finds the first of these matches at or after
//     it, or raises 1006 below 1;
//   - Substitute fills a template exactly as the template language says,
//     for every match and after the last search;
//   - Split's pieces and the matches put back together give the input; Replace
//     and ReplaceEx put the replacements where the matches were, also when the
//     ReplaceEx function runs searches of its own on the same object.
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "MatchPlan.h"
#include "Matcher.h"
#include "RegExpr.h"

namespace {

using fuzz::Printable;
using regexpr::ERegExpr;
using regexpr::TRegExpr;

constexpr size_t kMaxExpression = 64;
constexpr size_t kMaxSubject = 40;
constexpr size_t kMaxTemplate = 64;
constexpr auto kBudget = std::chrono::milliseconds(25);

// The registers of one match: (1-based start, length) per group, -1 unset.
struct Match {
  std::array<int32_t, regexpr::NSUBEXP> start;
  std::array<int32_t, regexpr::NSUBEXP> length;
  bool operator==(const Match&) const = default;
};

std::string Describe(const Match& m) {
  std::string out;
  for (int n = 0; n < regexpr::NSUBEXP; ++n)
    if (m.start[n] >= 0)
      out += " " + std::to_string(n) + "=" + std::to_string(m.start[n]) + ":" + std::to_string(m.length[n]);
  return out;
}

Match Read(TRegExpr& r) {
  Match m;
  for (int32_t n = 0; n < regexpr::NSUBEXP; ++n) {
    m.start[n] = r.MatchStart(n);
    m.length[n] = r.MatchLength(n);
  }
  return m;
}

// Checks the registers of a match against the searched text; `what` names
// the case.
void CheckMatch(TRegExpr& r, const Match& m, const std::u16string& text, const std::string& what) {
  const auto size = static_cast<int32_t>(text.size());
  const int32_t start = m.start[0], end = m.start[0] + m.length[0];
  FUZZ_CHECK(start >= 1 && m.length[0] >= 0 && end - 1 <= size, what + Describe(m));
  int32_t highest = 0;
  for (int32_t n = 0; n < regexpr::NSUBEXP; ++n) {
    if (m.start[n] < 0) {
      FUZZ_CHECK(m.length[n] == -1 && r.MatchText(n).empty(), what + " group " + std::to_string(n));
      continue;
    }
    highest = n;
    FUZZ_CHECK(m.start[n] >= start && m.length[n] >= 0 && m.start[n] + m.length[n] <= end,
               what + " group " + std::to_string(n) + Describe(m));
    FUZZ_CHECK(
        r.MatchText(n) == text.substr(static_cast<size_t>(m.start[n] - 1), static_cast<size_t>(m.length[n])),
        what + " text of group " + std::to_string(n));
  }
  FUZZ_CHECK(r.SubExprMatchCount() == highest, what + " SubExprMatchCount");
  FUZZ_CHECK(r.MatchStart(regexpr::NSUBEXP) == -1 && r.MatchStart(-1) == -1 && r.MatchLength(-1) == -1 &&
                 r.MatchText(regexpr::NSUBEXP).empty(),
             what + " registers out of range");
}

// The template language, written out: "$n", "${n}", "$&", "${&}", "${}" for
// group texts (empty from 15 up and for unset groups), "\c" for c.
std::u16string ExpectedSubstitution(const std::u16string& t, const Match* m, const std::u16string& text) {
  auto group = [&](long long n) -> std::u16string {
    if (m == nullptr || n >= regexpr::NSUBEXP || m->start[n] < 0) return {};
    return text.substr(static_cast<size_t>(m->start[n] - 1), static_cast<size_t>(m->length[n]));
  };
  std::u16string out;
  for (size_t p = 0; p < t.size();) {
    char16_t c = t[p++];
    if (c == u'$') {
      size_t q = p;
      const bool braced = q < t.size() && t[q] == u'{';
      if (braced) ++q;
      long long n = 0;
      if (q < t.size() && t[q] == u'&') {
        ++q;
      } else {
        for (; q < t.size() && t[q] >= u'0' && t[q] <= u'9'; ++q)
          n = std::min(n * 10 + (t[q] - u'0'), 1000LL);
      }
      if (braced) q = q < t.size() && t[q] == u'}' ? q + 1 : p;
      if (q != p) {
        out += group(n);
        p = q;
        continue;
      }
    } else if (c == u'\\' && p < t.size()) {
      c = t[p++];
    }
    out += c;
  }
  return out;
}

// The input with the matches replaced by replacements[k].
std::u16string Rebuilt(const std::u16string& input, const std::vector<Match>& matches,
                       const std::vector<std::u16string>& replacements) {
  std::u16string out;
  size_t pos = 0;
  for (size_t k = 0; k < matches.size(); ++k) {
    const auto start = static_cast<size_t>(matches[k].start[0] - 1);
    out += input.substr(pos, start - pos) + replacements[k];
    pos = start + static_cast<size_t>(matches[k].length[0]);
  }
  return out + input.substr(pos);
}

// False when the search loop on some prefix of `input` takes longer than
// kBudget. Errors are left to the checks.
bool WithinBudget(TRegExpr& r, const std::u16string& input) {
  for (size_t length = 0; length <= input.size(); ++length) {
    const auto start = std::chrono::steady_clock::now();
    try {
      for (bool found = r.Exec(input.substr(0, length)); found; found = r.ExecNext()) {
      }
    } catch (const ERegExpr&) {
      return true;
    }
    if (std::chrono::steady_clock::now() - start > kBudget) return false;
  }
  return true;
}

void Configure(TRegExpr& r, const fuzz::Fields& f, int route) {
  const uint8_t opts = f.Option(0);
  if (opts & 128) {
    const uint8_t bits = f.Option(2);
    r.SetModifierI(bits & 1);
    r.SetModifierR(bits & 2);
    r.SetModifierS(bits & 4);
    r.SetModifierG(bits & 8);
    r.SetModifierM(bits & 16);
    r.SetModifierX(bits & 32);
  }
  fuzz::ApplyModifierStr(r, f.Get(0));
  fuzz::ApplySettings(r, f, 4, opts & 15);
  r.SetInvertCase(fuzz::InvertCaseChoice(opts >> 4));
  // The lazy DFA on the short subjects here too (by default it waits until
  // an object has searched more text): for every program it takes, or
  // where the search would use it, literal-led searches keeping their
  // plans (a lead literal's attempts then go on by the DFA).
  regexpr::MatcherOptions& options = regexpr::Matcher::Data(r).options;
  if (f.Option(2) & 128) {
    options.dfa = false;  // the backtracker's own plans and one-pass walks
  } else if (f.Option(2) & 64) {
    options.dfaAtOnce = true;
  } else {
    options.dfaEverywhere = true;
  }
  // The notes of a literal's occurrences, taken by the pass that measures
  // an input, on these short inputs too (option byte 1 sets the ExecPos
  // offset by its value modulo 48, which its top bit leaves free to vary).
  if (f.Option(1) & 128) options.noteFrom = 0;
  options.route = route;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Fields f(data, size, 3);
  uint32_t checksum = 0;
  for (size_t i = 0; i < size; ++i) checksum = checksum * 31 + data[i];
  const int route = static_cast<int>(checksum % (regexpr::kRouteCount + 1)) - 1;  // -1: the planner's
  const std::u16string expr = f.Get(1), input = f.Get(2), tmpl = f.Get(3);
  if (expr.size() > kMaxExpression || input.size() > kMaxSubject || tmpl.size() > kMaxTemplate) return 0;
  const std::u16string text = fuzz::EngineText(input);
  const std::string name = Printable(expr) + " on \"" + Printable(input) + "\"";

  // The object has searched before, with another expression under the
  // default settings: nothing of that search may show in the results.
  TRegExpr r;
  // Not the expression under test: assigning the same compiled text again
  // keeps its program, which holds what its brackets copied of the word and
  // space characters at the time (a fresh object compiles them anew).
  std::u16string before = tmpl;
  for (const char16_t* other : {u"(a|\\w)+?\\s", u"x"}) {
    if (!before.empty() && before != expr) break;
    before = other;
  }
  r.SetExpression(before);
  try {
    r.Exec(text.substr(0, 8));
  } catch (const ERegExpr&) {
  }
  Configure(r, f, route);
  r.SetExpression(expr);

  if (!WithinBudget(r, input)) return 0;

  // The search loop. Only errors of the expression itself (compile errors,
  // 1003 for the empty one) and 1014 may stop it.
  std::vector<Match> matches;
  try {
    for (bool found = r.Exec(input); found; found = r.ExecNext()) {
      const Match m = Read(r);
      const std::string what = name + " match " + std::to_string(matches.size());
      CheckMatch(r, m, text, what);
      if (!matches.empty()) {
        const Match& last = matches.back();
        const int32_t from = last.start[0] + last.length[0] + (last.length[0] == 0 ? 1 : 0);
        FUZZ_CHECK(m.start[0] >= from, what + " before the end of the previous one");
      }
      FUZZ_CHECK(r.Substitute(tmpl) == ExpectedSubstitution(tmpl, &m, text),
                 what + " template " + Printable(tmpl));
      matches.push_back(m);
      FUZZ_CHECK(matches.size() <= text.size() + 2, name + ": the loop does not end");
    }
  } catch (const ERegExpr& e) {
    const bool expressionError = fuzz::CompileErrorCodes().count(e.ErrorCode) == 1 ||
                                 (e.ErrorCode == regexpr::kErrNoExpression && fuzz::EngineText(expr).empty());
    FUZZ_CHECK(expressionError || e.ErrorCode == regexpr::kErrLoopStackExceeded,
               name + " raised " + std::to_string(e.ErrorCode));
    return 0;
  }
  FUZZ_CHECK(r.MatchStart(0) == -1 && r.SubExprMatchCount() == 0, name + " registers after the last search");
  // A new object finds the same matches, also when the subject is cut at
  // its first U+0000 (what follows it is never read).
  for (const std::u16string* subject : {&input, &text}) {
    TRegExpr fresh;
    Configure(fresh, f, route);
    fresh.SetExpression(expr);
    size_t k = 0;
    for (bool found = fresh.Exec(*subject); found; found = fresh.ExecNext(), ++k)
      FUZZ_CHECK(k < matches.size() && Read(fresh) == matches[k], name + " a new object finds other matches");
    FUZZ_CHECK(k == matches.size(), name + " a new object finds fewer matches");
    if (text.size() == input.size()) break;
  }
  // The plain backtracker finds them too (the lazy DFA, the start plans and
  // the follow sets only choose where to look).
  {
    TRegExpr plain;
    Configure(plain, f, static_cast<int>(regexpr::SearchRoute::kEveryPosition));
    plain.SetExpression(expr);
    regexpr::MatcherOptions& options = regexpr::Matcher::Data(plain).options;
    options.dfa = false;
    options.skipStarts = false;
    options.followSets = false;
    options.noteFrom = SIZE_MAX;
    options.onePass = false;
    if (WithinBudget(plain, input)) {
      size_t k = 0;
      for (bool found = plain.Exec(input); found; found = plain.ExecNext(), ++k)
        FUZZ_CHECK(k < matches.size() && Read(plain) == matches[k],
                   name + " the plain backtracker finds other matches");
      FUZZ_CHECK(k == matches.size(), name + " the plain backtracker finds fewer matches");
    }
  }
  FUZZ_CHECK(r.Substitute(tmpl) == ExpectedSubstitution(tmpl, nullptr, text),
             name + " template after the loop");

  // Everything below repeats searches that already succeeded, so no error
  // is expected any more.
  try {
    // ExecPos from an offset: the first match of the loop at or after it.
    const int32_t offset = static_cast<int32_t>(f.Option(1) % 48) - 3;
    if (offset < 1) {
      try {
        r.ExecPos(offset);
        fuzz::Fail(name + ": ExecPos(" + std::to_string(offset) + ") raised nothing");
      } catch (const ERegExpr& e) {
        FUZZ_CHECK(e.ErrorCode == regexpr::kErrBadOffset,
                   name + " ExecPos raised " + std::to_string(e.ErrorCode));
      }
    } else if (r.ExecPos(offset)) {
      const Match m = Read(r);
      CheckMatch(r, m, text, name + " ExecPos(" + std::to_string(offset) + ")");
      FUZZ_CHECK(m.start[0] >= offset, name + " ExecPos before its offset");
      // A loop match at or after the offset is found, unless the search from
      // the offset found an earlier one (a match the loop stepped over).
      for (const Match& loop : matches) {
        if (loop.start[0] >= offset) {
          FUZZ_CHECK(m.start[0] <= loop.start[0], name + " ExecPos passed over a match");
          if (m.start[0] == loop.start[0]) FUZZ_CHECK(m == loop, name + " ExecPos found another match");
          break;
        }
      }
    } else {
      for (const Match& loop : matches)
        FUZZ_CHECK(loop.start[0] < offset, name + " ExecPos(" + std::to_string(offset) + ") missed a match");
    }

    // Split: the pieces between the matches.
    std::vector<std::u16string> pieces{u"kept"};
    r.Split(input, pieces);
    FUZZ_CHECK(pieces.size() == matches.size() + 2 && pieces[0] == u"kept", name + " Split piece count");
    std::vector<std::u16string> texts;
    for (const Match& m : matches)
      texts.push_back(input.substr(static_cast<size_t>(m.start[0] - 1), static_cast<size_t>(m.length[0])));
    std::u16string joined;
    for (size_t k = 1; k < pieces.size(); ++k)
      joined += pieces[k] + (k - 1 < texts.size() ? texts[k - 1] : u"");
    FUZZ_CHECK(joined == input, name + " Split pieces and matches do not give the input");
    FUZZ_CHECK(r.MatchStart(0) == -1, name + " registers after Split");

    // Replace, with and without substitution.
    std::vector<std::u16string> plain(matches.size(), tmpl), filled;
    for (const Match& m : matches) filled.push_back(ExpectedSubstitution(tmpl, &m, text));
    FUZZ_CHECK(r.Replace(input, tmpl, false) == Rebuilt(input, matches, plain), name + " Replace");
    FUZZ_CHECK(r.Replace(input, tmpl, true) == Rebuilt(input, matches, filled), name + " Replace with $");

    // ReplaceEx: the function sees every match in order; when it searches
    // on its own, the replacement still goes on from the match it was given.
    const bool nested = f.Option(0) & 64;
    std::vector<std::u16string> returned;
    const std::u16string result = r.ReplaceEx(input, [&](TRegExpr& self) -> std::u16string {
      const size_t k = returned.size();
      FUZZ_CHECK(k < matches.size() && Read(self) == matches[k],
                 name + " ReplaceEx call " + std::to_string(k));
      std::u16string out = u"<" + self.Substitute(tmpl) + u">";
      if (nested) {
        try {
          // Another text (a part of this one, so that it takes no longer),
          // then the same one from elsewhere, then a step on.
          if (self.Exec(text.substr(k % (text.size() + 1)))) {
            out += self.MatchText(0);
            if (self.ExecNext()) out += self.MatchText(0);
          }
          self.SetInputString(input);
          if (self.ExecPos(static_cast<int32_t>(k % (text.size() + 1)) + 1)) out += self.MatchText(0);
          out += self.Substitute(tmpl);
        } catch (const ERegExpr& e) {
          FUZZ_CHECK(e.ErrorCode == regexpr::kErrLoopStackExceeded,
                     name + " nested search raised " + std::to_string(e.ErrorCode));
        }
      }
      returned.push_back(out);
      return out;
    });
    FUZZ_CHECK(returned.size() == matches.size(), name + " ReplaceEx calls");
    FUZZ_CHECK(result == Rebuilt(input, matches, returned), name + " ReplaceEx result");
  } catch (const ERegExpr& e) {
    fuzz::Fail(name + " raised " + std::to_string(e.ErrorCode) + " on a repeated search");
  }
  return 0;
}
