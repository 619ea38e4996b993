// The search that finds a required inner literal first, against the plain
// search that tries every position: the literal each pattern gets, hand-made
// cases at the edges of the windows, and generated expressions with a
// literal after bounded and unbounded prefixes, under the modifiers and the
// object's settings that the analysis reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::ExpressionGenerator;
using testing::Printable;
using testing::Random;
using testing::Subject;

std::u16string W(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

struct Settings {
  std::string word, space, separators;  // empty: the default
  std::string paired = "-";             // "-": the default
};

void Apply(TRegExpr& r, const Settings& s) {
  if (!s.word.empty()) r.SetWordChars(W(s.word));
  if (!s.space.empty()) r.SetSpaceChars(W(s.space));
  if (!s.separators.empty()) r.SetLineSeparators(W(s.separators));
  if (s.paired != "-") r.SetLinePairedSeparator(W(s.paired));
}

// Every match of the Exec/ExecNext loop with its groups, "refused" when the
// expression does not compile; `inner` tells whether the search had an
// inner literal.
std::string Results(const std::string& expr, const std::string& subject, const std::string& modifiers,
                    const Settings& settings, bool skipStarts, bool* inner = nullptr,
                    MemoMode memo = MemoMode::kAuto) {
  TRegExpr r;
  r.SetModifierStr(W(modifiers));
  Apply(r, settings);
  r.SetExpression(W(expr));
  try {
    r.Compile();
  } catch (const ERegExpr&) {
    return "refused";
  }
  Matcher::Data(r).options.skipStarts = skipStarts;
  Matcher::Data(r).options.memo = memo;
  const std::string out = testing::MatchLoopText(r, W(subject));
  if (inner != nullptr) *inner = Matcher::Plan(r).startPlan.inner.literal >= 0;
  return out;
}

constexpr int32_t kNoBound = -1;

// The literal, the bound on what precedes it and a few units that can and
// cannot precede it, for the patterns the plan exists for and for some it
// must leave alone.
TEST(InnerLiteralTest, LiteralsForTheirPatterns) {
  const struct {
    const char* expr;
    const char* modifiers;
    const char* literal;  // "": no inner literal
    int32_t width;
    const char16_t* before;     // units that can come before it
    const char16_t* notBefore;  // units that cannot
  } cases[] = {
      {"^.*error.*$", "m-s", "error", kNoBound, u"x: \t", u"\n\r"},
      {"\\b\\w+ing\\b", "", "ing", kNoBound, u"aZ09_", u" -.\n"},
      {"(https?|f)://[^\\s\"'<>]+", "", "://", 5, u"hftps", u"x: "},
      {"^\\s*#include", "m", "#include", kNoBound, u" \t\n", u"x#"},
      {"[ab]{2,3}(cd|e)?xyz", "", "xyz", 5, u"abcde", u"x"},
      {"\\d{3}=\\d+", "", "=", 3, u"0123456789", u"a="},   // one rare unit
      {"(a|bb)c\\1zz", "", "zz", kNoBound, u"\n", u""},    // a back-reference: any unit
      {"(?i)x+(?-i)abc", "", "abc", kNoBound, u"?", u""},  // a case-insensitive class: any unit
      {"(ab|b)+cde", "", "cde", kNoBound, u"ab", u"c"},
      {"(x|yy){2}zz", "", "zz", kNoBound, u"xy", u"z"},  // a counted loop: no bound
      {"[ab].b@@c", "-s", "b@@c", 2, u"ab.", u"\n"},
      {"needle", "", "", 0, u"", u""},           // the match begins with it: the literal plan
      {"(https?|ftp)://", "", "", 0, u"", u""},  // begins with one of its literals: their plan
      {"x*(ab|cd)", "", "", 0, u"", u""},        // in an alternation
      {"x(yz)*w", "", "", 0, u"", u""},          // the match begins with x
      {"[a-z]+ [A-Z]", "", "", 0, u"", u""},     // a common unit after a first-unit plan
      {"\\w+(abc)?", "", "", 0, u"", u""},       // optional
      {"[@#]\\w*abc", "", "", 0, u"", u""},      // rare first units: their own plan
      {"\\d(abc){0}", "", "", 0, u"", u""},      // never passed
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetModifierStr(W(c.modifiers));
    r.SetExpression(W(c.expr));
    r.Compile();
    Matcher::Data(r).Prepare(r);
    const InnerLiteral& inner = Matcher::Plan(r).startPlan.inner;
    const std::vector<char16_t>& program = Matcher::Plan(r).tables.program;
    const std::string expected = c.literal;
    if (expected.empty()) {
      EXPECT_LT(inner.literal, 0) << c.expr;
      continue;
    }
    ASSERT_GE(inner.literal, 0) << c.expr;
    EXPECT_EQ(std::u16string(program.data() + inner.literal, static_cast<size_t>(inner.length)), W(expected))
        << c.expr;
    EXPECT_EQ(IsUnlimited(inner.width) ? kNoBound : inner.width, c.width) << c.expr;
    for (const char16_t* u = c.before; *u != 0; ++u)
      EXPECT_TRUE(inner.Before(*u)) << c.expr << " " << static_cast<int>(*u);
    for (const char16_t* u = c.notBefore; *u != 0; ++u)
      EXPECT_FALSE(inner.Before(*u)) << c.expr << " " << static_cast<int>(*u);
  }
}

// Cases at the edges of the windows: the literal twice in a line or
// overlapping itself, matches that must reach a later occurrence or start
// before an earlier one, bounded and unbounded prefixes, the separators
// (CR LF, a paired separator, custom ones) that end a run of "." and "^".
TEST(InnerLiteralTest, HardCasesMatchThePlainSearch) {
  const struct {
    const char* expr;
    const char* modifiers;
    const char* subject;
    const char* expected;  // the first match, "" for none
    Settings settings;
  } cases[] = {
      {"^.*error.*$", "m-s", "ok\nan error, another error\nfine\nerror", "an error, another error", {}},
      {"^.*error.*$", "m-s", "x\r\nerror\r\n", "error", {}},
      {"^.*error.*$", "m-s", "x\r\nerr\r\nerror", "error", {"", "", "", "\r\n"}},
      {"^.*error.*$", "m-s", "a@errorb@c", "errorb", {"", "", "@", ""}},
      {"^.*error", "m", "line\nerror x error", "line\nerror x error", {}},
      {"\\b\\w+ing\\b", "", "sing-inging thing", "sing", {}},
      {"\\b\\w+ing\\b", "", "ingx kinging", "kinging", {}},
      {"\\w+ing", "", "ininging", "ininging", {}},
      {"[ab].{0,2}aab", "", "aaaaab", "aaaaab", {}},  // overlapping occurrences of the literal
      {"[ab]?aa\\b", "", "baaaa", "aaa", {}},
      {"[ab]{2}aa$", "", "baaaa", "aaaa", {}},
      {"[xy]\\d{2}aab", "", "x1aab x12aaab x12aab", "x12aab", {}},
      {"\\d+ab.*ab", "", "12ab 34ab", "12ab 34ab", {}},  // reaches a later occurrence
      {"b+abab", "", "bbabab", "bbabab", {}},            // the first occurrence is inside the prefix
      {"[ab]*ab$", "", "abab abab", "abab", {}},
      {"(ab|c)+dd", "", "abcab dd cabdd", "cabdd", {}},
      {"\\s*#inc", "m", "  \n #inc", "  \n #inc", {}},
      {"^\\s*#inc", "m", "x #inc\n  #inc", "  #inc", {}},
      {"^\\s*#inc", "m", "a@ #inc", " #inc", {"", "", "@", ""}},
      {"^b+xy", "m", "a\r\nbbxy", "bbxy", {"", "", "", "\r\n"}},
      {"^b+xy", "m", "abbxy\nbxy", "bxy", {}},
      {".+xyz", "-s", "ab\nxyz cxyz", "xyz cxyz", {}},
      {".{1,3}xyz", "", "abcdxyz", "bcdxyz", {}},
      {"[^@]+@@", "", "a@b@@", "b@@", {}},
      {"\\w+@@", "", "ab c@@", "c@@", {"c", "", "", "-"}},
  };
  for (const auto& c : cases) {
    bool inner = false;
    const std::string planned = Results(c.expr, c.subject, c.modifiers, c.settings, true, &inner);
    EXPECT_TRUE(inner) << c.expr;
    EXPECT_EQ(planned, Results(c.expr, c.subject, c.modifiers, c.settings, false))
        << c.expr << " on \"" << Printable(c.subject) << "\"";
    TRegExpr r;
    r.SetModifierStr(W(c.modifiers));
    Apply(r, c.settings);
    r.SetExpression(W(c.expr));
    EXPECT_EQ(r.Exec(W(c.subject)) ? r.MatchText(0) : u"", W(c.expected))
        << c.expr << " on \"" << Printable(c.subject) << "\"";
  }
}

// A prefix that may come before the literal, bounded or not, over units
// that include or exclude LF, maybe after generated pieces; the literal;
// then a generated expression, mostly in a group (one at the top level may
// make the literal optional).
std::string InnerExpression(Random& random, ExpressionGenerator<Random>& generator) {
  static const char* const kPrefixes[] = {
      ".*",     ".*?",   ".+",      "[^\\n]*",   "\\w+",    "\\s*",      "^",
      "^.*",    "^\\s*", "(a|bc)",  "a?",        "[ab]{2}", ".{0,3}",    "\\d+",
      "(ab)+",  "[^@]*", "\\b\\w+", "(a|b\\n)*", "\\S+",    "a{1,2}b?",  "(.)\\1",
      "(?i)a+", "$\\n?", "[a\\n]+", "\\W*",      "(?s).?",  "(?-s).{2}", "",
  };
  static const char* const kLiterals[] = {"ab", "aab", "@@", "b.", "a@", "1 ", "c\n", "@"};
  std::string expr;
  for (uint32_t n = random.Below(3); n > 0; --n) expr += generator.CharTerm() + generator.Quantifier();
  expr += random.Pick(kPrefixes);
  expr += random.Pick(kLiterals);
  if (random.OneIn(2)) expr += random.OneIn(4) ? generator.Next() : "(" + generator.Next() + ")";
  return expr;
}

TEST(InnerLiteralTest, SameMatchesAsThePlainSearchOnGeneratedCases) {
  static const char* const kModifiers[] = {"", "i", "m", "-s", "m-s", "-g", "m-g"};
  static const char* const kWords[] = {"", "ab@", "a", "\n"};
  static const char* const kSpaces[] = {"", " @", "a\n"};
  static const char* const kSeparators[] = {"", "\n", "@", "a."};
  static const char* const kPairs[] = {"-", "-", "", "@\n", "\na"};
  Random random(1713);
  int differences = 0, withInner = 0;
  for (int e = 0; e < 4000; ++e) {
    // Back-references come from the prefixes: generated ones can make the
    // plain search exponential (the memo does not take them).
    ExpressionGenerator generator(random, false);
    const std::string expr = InnerExpression(random, generator);
    const std::string modifiers = random.Pick(kModifiers);
    // The failure memo from the start, on one side: what it records must
    // not depend on which starts were tried.
    const MemoMode memo = random.OneIn(3) ? MemoMode::kAlways : MemoMode::kAuto;
    Settings settings;
    if (random.OneIn(3)) {
      settings.word = random.Pick(kWords);
      settings.space = random.Pick(kSpaces);
      settings.separators = random.Pick(kSeparators);
      settings.paired = random.Pick(kPairs);
    }
    for (int i = 0; i < 3; ++i) {
      const std::string subject = Subject(random, 16);
      const std::string plain = Results(expr, subject, modifiers, settings, false);
      if (plain == "refused") break;
      bool inner = false;
      const std::string planned = Results(expr, subject, modifiers, settings, true, &inner, memo);
      withInner += inner ? 1 : 0;
      if (plain != planned && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  plain:   " << plain << "\n  planned: " << planned;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(withInner, 3000);  // the inner literal plan was exercised
}

}  // namespace
}  // namespace regexpr
