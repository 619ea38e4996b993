// Compares the engine with PCRE2 (an independent backtracking engine with the
// same leftmost-first order) over generated expressions and subjects: every
// match of the Exec/ExecNext loop, with all its groups.
//
// The generator keeps to constructs that mean the same in both engines:
// literals, ".", classes without class escapes, \d \D \w \W \s \S, \b \B,
// groups, alternation, greedy and non-greedy *, +, ?, {n}, {n,}, {n,m} on
// characters and groups, back-references to groups closed earlier (also
// repeated), ^ and $, modifiers i, m and s. The subjects use a, b, c, 1,
// blank and LF only, and never end in LF. It avoids what differs:
//   - $ and \Z match only at the very end (PCRE2_DOLLAR_ENDONLY outside m);
//   - "." matches line breaks unless s is off (PCRE2_DOTALL when s is on);
//   - in multi-line mode lines also break at CR, VT, FF, U+2028, U+2029 and
//     a line starts after a final LF (the subjects hold no such character
//     and do not end in LF);
//   - \s has no VT; \w, \d, \b are ASCII (so are the subjects);
//   - {,5}, \z, \G, \Q, \0 and \10 read differently (never generated; no
//     literal digit follows a back-reference);
//   - a back-reference inside its own group reads the group's new start
//     (never generated);
//   - a quantifier after a quantifier is an error here and possessive there
//     (the expressions this engine refuses are skipped);
//   - a loop pass that matched the empty string is the last one here (as in
//     Perl) for every loop beyond its minimum, in PCRE2 only for unlimited
//     repeats: bounded ranges {n,m} are not put on what can match empty;
//   - PCRE2 takes "^" inside a group repeated {0} as anchoring the search.
// After an empty match the next search starts one unit later, in both.
#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::Random;

// Generates expressions; every fragment also reports whether it can match
// the empty string.
class ExpressionGenerator {
 public:
  explicit ExpressionGenerator(Random& random) : random_(random) {}

  std::string Next() {
    groups_ = 0;
    closed_.clear();
    bool empty = false;
    return Alternatives(0, empty);
  }

 private:
  struct Group {
    int number;
    bool empty;  // can match the empty string
  };

  std::string Alternatives(int depth, bool& empty) {
    std::string s = Sequence(depth, empty);
    while (random_.OneIn(depth == 0 ? 4 : 3)) {
      bool more = false;
      s += '|';
      s += Sequence(depth, more);
      empty = empty || more;
    }
    return s;
  }

  std::string Sequence(int depth, bool& empty) {
    std::string s;
    empty = true;
    const uint32_t pieces = 1 + random_.Below(3);
    for (uint32_t i = 0; i < pieces; ++i) {
      bool pieceEmpty = false;
      s += Piece(depth, pieceEmpty);
      empty = empty && pieceEmpty;
    }
    return s;
  }

  std::string Piece(int depth, bool& empty) {
    static const char* const kAnchors[] = {"^", "$", "\\b", "\\B"};
    empty = true;
    if (random_.OneIn(12)) return random_.Pick(kAnchors);
    std::string atom;
    bool group = false;
    const uint32_t kind = random_.Below(10);
    if (kind < 3 && depth < 3 && groups_ < 9) {
      const int number = ++groups_;
      atom = '(';
      atom += Alternatives(depth + 1, empty);
      atom += ')';
      closed_.push_back({number, empty});
      group = true;
    } else if (kind == 3 && !closed_.empty()) {
      const Group& g = closed_[random_.Below(static_cast<uint32_t>(closed_.size()))];
      atom = '\\';
      atom += std::to_string(g.number);
      empty = true;  // the group may be empty or unset
    } else {
      static const char* const kAtoms[] = {"a",   "b",   "c",   "a",   "b",   ".",   "[ab]", "[^a]", "[a-c1]",
                                           "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", " ",    "c"};
      atom = random_.Pick(kAtoms);
      empty = false;
    }
    if (random_.OneIn(2)) return atom;
    // PCRE2 cuts empty iterations only in unlimited repeats, Perl (and this
    // engine) in every loop beyond its minimum: bounded ranges stay off
    // operands that can match the empty string. PCRE2 also treats a group
    // under {0} that holds "^" as an anchor; {0} stays off groups.
    static const char* const kAny[] = {"*", "+", "?", "{2}", "{1,}", "{0,}", "{3}"};
    static const char* const kRanges[] = {"{0,2}", "{2,3}", "{0}", "{1,2}"};
    std::string q = random_.Pick(kAny);
    if (random_.OneIn(2) && !(group && empty)) {
      q = random_.Pick(kRanges);
      if (group && q == "{0}") q = "{1}";
    }
    if (random_.OneIn(3)) q += "?";
    empty = empty || q[0] == '*' || q[0] == '?' || q.rfind("{0", 0) == 0;
    return atom + q;
  }

  Random& random_;
  int groups_ = 0;
  std::vector<Group> closed_;
};

// A subject of the units both engines read alike, never ending in LF.
std::string SharedSubject(Random& random) {
  static const char kUnits[] = "aaabbbcc1 \n";
  std::string s;
  const uint32_t length = random.Below(11);
  for (uint32_t i = 0; i < length; ++i) s += kUnits[random.Below(sizeof(kUnits) - 1)];
  while (!s.empty() && s.back() == '\n') s.back() = 'a';
  return s;
}

struct Flags {
  bool i, m, s;
};

// One match with its groups: "start,end" per group (0-based), "-" unset.
using Match = std::vector<std::string>;

std::string Span(long start, long end) {
  return std::to_string(start) + "," + std::to_string(end);
}

// Every match of our Exec/ExecNext loop; nullopt when the engine refuses
// the expression. `memo` is the failure memo's switch (MatcherOptions).
std::optional<std::vector<Match>> OurMatches(const std::string& expr, const std::string& subject, Flags f,
                                             MemoMode memo) {
  TRegExpr r;
  Matcher::Data(r).options.memo = memo;
  r.SetModifierI(f.i);
  r.SetModifierM(f.m);
  r.SetModifierS(f.s);
  r.SetExpression(std::u16string(expr.begin(), expr.end()));
  try {
    r.Compile();
  } catch (const ERegExpr&) {
    return std::nullopt;
  }
  std::vector<Match> out;
  for (bool found = r.Exec(std::u16string(subject.begin(), subject.end())); found; found = r.ExecNext()) {
    Match m;
    for (int32_t n = 0; n < 10; ++n) {
      const int32_t start = r.MatchStart(n);
      m.push_back(start < 0 ? "-" : Span(start - 1, start - 1 + r.MatchLength(n)));
    }
    out.push_back(m);
  }
  return out;
}

// The same loop with PCRE2; nullopt when it refuses the expression or gives
// up on a subject (match limit).
std::optional<std::vector<Match>> Pcre2Matches(const std::string& expr, const std::string& subject, Flags f) {
  uint32_t options = f.s ? PCRE2_DOTALL : 0;
  options |= f.m ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;
  if (f.i) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr.data()), expr.size(), options, &error,
                                   &offset, nullptr);
  if (code == nullptr) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create(10, nullptr);
  std::optional<std::vector<Match>> out = std::vector<Match>{};
  for (size_t start = 0; start <= subject.size();) {
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                               data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) {
      out.reset();
      break;
    }
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
    Match m;
    for (int n = 0; n < 10; ++n) {
      const bool set = n < rc && v[2 * n] != PCRE2_UNSET;
      m.push_back(set ? Span(static_cast<long>(v[2 * n]), static_cast<long>(v[2 * n + 1])) : "-");
    }
    out->push_back(m);
    start = v[1] + (v[0] == v[1] ? 1 : 0);
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
  return out;
}

std::string Describe(const std::vector<Match>& matches) {
  std::string out;
  for (const auto& m : matches) {
    out += "[";
    for (size_t n = 0; n < m.size(); ++n) out += (n ? " " : "") + m[n];
    out += "] ";
  }
  return out.empty() ? "(none)" : out;
}

std::string Printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

void CompareGenerated(MemoMode memo) {
  Random random(20240601);
  ExpressionGenerator generator(random);
  int compared = 0, refused = 0, differences = 0;
  for (int e = 0; e < 600; ++e) {
    const std::string expr = generator.Next();
    const Flags flags{random.OneIn(4), random.OneIn(4), !random.OneIn(4)};
    for (int k = 0; k < 12; ++k) {
      const std::string subject = SharedSubject(random);
      const auto ours = OurMatches(expr, subject, flags, memo);
      if (!ours) {
        ++refused;
        break;
      }
      const auto theirs = Pcre2Matches(expr, subject, flags);
      if (!theirs) continue;
      ++compared;
      if (*ours != *theirs && ++differences <= 20) {
        ADD_FAILURE() << "expression " << expr << " flags " << (flags.i ? "i" : "") << (flags.m ? "m" : "")
                      << (flags.s ? "s" : "") << " subject \"" << Printable(subject)
                      << "\"\n  ours:  " << Describe(*ours) << "\n  PCRE2: " << Describe(*theirs);
      }
    }
  }
  EXPECT_EQ(differences, 0);
  // The generator must mostly produce expressions that both engines take.
  EXPECT_GT(compared, 3000) << refused << " expressions refused";
}

TEST(Pcre2CompareTest, GeneratedExpressionsGiveTheSameMatches) {
  CompareGenerated(MemoMode::kAuto);
}

// The same with the failure memo on from the start of every search (where
// the expression allows it: no back-references, no loop body that can
// match the empty string).
TEST(Pcre2CompareTest, GeneratedExpressionsGiveTheSameMatchesWithTheMemo) {
  CompareGenerated(MemoMode::kAlways);
}

}  // namespace
}  // namespace regexpr
