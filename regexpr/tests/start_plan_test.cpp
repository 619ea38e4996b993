// The start plans of the search (a literal prefix, exact or in either
// case, a set of literal prefixes, the set of first units, the line starts
// under m) against the plain search that tries every
// position: generated expressions built to use each plan, with the
// modifiers and the object's settings that the plans depend on.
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

// The settings that a plan reads besides the program.
struct Settings {
  std::string word = "";  // empty: the default
  std::string space = "";
  std::string separators = "";
  std::string paired = "-";   // "-": the default
  bool oddInversion = false;  // an inversion that is not the default one
};

std::u16string W(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// The Exec/ExecNext loop's matches with their groups; "refused" when the
// expression does not compile.
std::string Results(const std::string& expr, const std::string& subject, const std::string& modifiers,
                    const Settings& settings, bool skipStarts, StartPlan::Kind* kind = nullptr) {
  TRegExpr r;
  r.SetModifierStr(W(modifiers));
  if (!settings.word.empty()) r.SetWordChars(W(settings.word));
  if (!settings.space.empty()) r.SetSpaceChars(W(settings.space));
  if (!settings.separators.empty()) r.SetLineSeparators(W(settings.separators));
  if (settings.paired != "-") r.SetLinePairedSeparator(W(settings.paired));
  if (settings.oddInversion) {
    r.SetInvertCase([](char16_t c) -> char16_t { return c == u'a' ? u'@' : c == u'b' ? u'1' : c; });
  }
  r.SetExpression(W(expr));
  try {
    r.Compile();
  } catch (const ERegExpr&) {
    return "refused";
  }
  Matcher::Data(r).options.skipStarts = skipStarts;
  // The plain search also tries every count of a repeat that a literal
  // does not follow (the follow sets read the settings too).
  Matcher::Data(r).options.followSets = skipStarts;
  Matcher::Data(r).options.dfa = false;  // the plans of the backtracker's search
  const std::string out = testing::MatchLoopText(r, W(subject));
  if (kind != nullptr) *kind = Matcher::Plan(r).startPlan.kind;
  return out;
}

// Expressions that begin the way the plans look for: a literal (maybe
// inside a group, maybe case-insensitive), an alternation of literals (some
// case-insensitive, some behind an assertion or an empty group), a class or
// a repeat that may be skipped, "^" under m; the rest comes from the shared
// generator.
std::string PlanExpression(Random& random, ExpressionGenerator<Random>& generator) {
  static const char* const kHeads[] = {"ab",
                                       "a@b",
                                       "ba|ab",
                                       "(ab|c@)",
                                       "(a|b|c)",
                                       "[ab]",
                                       "\\w",
                                       "\\s*a",
                                       "a?b",
                                       "^",
                                       "^\\s*a",
                                       "(^ab)",
                                       "\\d+@",
                                       "(?i)a",
                                       "b.",
                                       "@|\\.",
                                       "(ab)*c",
                                       "ab|^c",
                                       "a{0}b",
                                       "\\bab",
                                       "(?#c)ab",
                                       "$",
                                       "a|b|c|@|1|\\.|\\n|\\s|x",
                                       "(?i)ab",
                                       "(?i)a@b",
                                       "(?i:ab)c",
                                       "(?i)b\\.a",
                                       "ab|ba|c@",
                                       "(?i)ab|c@",
                                       "(?i:ab)|ba",
                                       "(ab|ba)|(?i)b1",
                                       "\\b(ab|ca)",
                                       "()ab|ab@",
                                       "ab|abc|b\\n",
                                       "(ab|a)",
                                       "(?i)(ab|ca)b",
                                       "\\b\\w",
                                       "\\b(\\w+)\\s+\\1\\b",
                                       "\\b([ab]+)@?\\1",
                                       "(\\b(a|b1))",
                                       "\\b\\w*@",
                                       "\\b(?i)a"};
  std::string expr = random.Pick(kHeads);
  if (random.OneIn(2)) expr += generator.Next();
  return expr;
}

TEST(StartPlanTest, SameMatchesAsThePlainSearchOnGeneratedCases) {
  static const char* const kModifiers[] = {"", "i", "m", "im", "-s", "m-s", "i-g"};
  static const char* const kWords[] = {"", "", "ab@", "a", "\n"};
  static const char* const kSpaces[] = {"", "", " @", "a\n"};
  static const char* const kSeparators[] = {"", "", "\n", "@", "a."};
  static const char* const kPairs[] = {"-", "-", "", "@\n", "\na"};
  Random random(1216);
  int compared = 0, differences = 0;
  constexpr int kKinds = 6;
  int kinds[kKinds] = {};
  for (int e = 0; e < 3000; ++e) {
    ExpressionGenerator generator(random, random.OneIn(4));
    const std::string expr = PlanExpression(random, generator);
    const std::string modifiers = random.Pick(kModifiers);
    Settings settings;
    if (random.OneIn(3)) {
      settings.word = random.Pick(kWords);
      settings.space = random.Pick(kSpaces);
      settings.separators = random.Pick(kSeparators);
      settings.paired = random.Pick(kPairs);
      settings.oddInversion = random.OneIn(2);
    }
    for (int i = 0; i < 3; ++i) {
      // Some long enough for the scans' widest blocks.
      const std::string subject = Subject(random, i == 2 && random.OneIn(2) ? 48 : 16);
      StartPlan::Kind kind;
      const std::string plain = Results(expr, subject, modifiers, settings, false);
      if (plain == "refused") break;
      ++compared;
      const std::string planned = Results(expr, subject, modifiers, settings, true, &kind);
      ++kinds[static_cast<int>(kind)];
      if (plain != planned && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  plain:   " << plain << "\n  planned: " << planned;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(compared, 5000);
  // Every plan was exercised.
  for (int k = 0; k < kKinds; ++k) EXPECT_GT(kinds[k], 100) << "plan " << k;
}

// The plans chosen for the kinds of pattern they exist for.
TEST(StartPlanTest, PlansForTheirPatterns) {
  const struct {
    const char* expr;
    const char* modifiers;
    StartPlan::Kind kind;
    std::vector<char16_t> units;  // kUnits and kLineStarts
  } cases[] = {
      {"needle", "", StartPlan::Kind::kLiteral, {}},
      {"(ne)edle", "", StartPlan::Kind::kLiteral, {}},
      {"Needle", "i", StartPlan::Kind::kLiteralCI, {}},
      {"N", "i", StartPlan::Kind::kUnits, {u'N', u'n'}},
      {"alpha|beta|gamma", "", StartPlan::Kind::kPrefixes, {}},
      {"Linux|Debian|GNU", "i", StartPlan::Kind::kPrefixes, {}},
      {"\\b(alpha|beta)\\b", "", StartPlan::Kind::kPrefixes, {}},
      {"alpha|b|gamma", "", StartPlan::Kind::kUnits, {u'a', u'b', u'g'}},
      {"(https?|ftp)://", "", StartPlan::Kind::kPrefixes, {}},
      {"(h?ttps?|ftp)://", "", StartPlan::Kind::kUnits, {u'f', u'h', u't'}},
      // A lead repeat: the search skips by it before it looks at the plan.
      {"\\d+-\\d+",
       "",
       StartPlan::Kind::kUnits,
       {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'}},
      {"x?\\d",
       "",
       StartPlan::Kind::kUnits,
       {u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u'x'}},
      {"^\\s*#include", "m", StartPlan::Kind::kLineStarts, {u'\n', u'\v', u'\f', u'\r', 0x2028, 0x2029}},
      {".*error", "", StartPlan::Kind::kAnywhere, {}},
      {"a*", "", StartPlan::Kind::kAnywhere, {}},  // may match the empty string
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetModifierStr(W(c.modifiers));
    r.SetExpression(W(c.expr));
    r.Exec(u"a needle");  // the plan is made when a search gets past the input checks
    const StartPlan& plan = Matcher::Plan(r).startPlan;
    EXPECT_EQ(plan.kind, c.kind) << c.expr;
    if (c.kind == StartPlan::Kind::kUnits) {
      EXPECT_EQ(plan.units.Units(), c.units) << c.expr;
    }
    if (c.kind == StartPlan::Kind::kLineStarts) {
      std::vector<char16_t> units = plan.units.Units();
      units.erase(units.begin());  // U+0000, a default separator
      EXPECT_EQ(units, c.units) << c.expr;
    }
  }
}

// Whether a first-unit plan knows that matches begin only where words
// begin: a word boundary before any choice, and first units that are all
// word characters under the object's settings.
TEST(StartPlanTest, WordStartsUnderTheSettings) {
  const struct {
    const char* expr;
    const char* word;  // empty: the default
    bool wordStarts;
  } cases[] = {
      {"\\b(\\w+)\\s+\\1\\b", "", true},
      {"\\b(a|bc)", "", true},
      {"\\b[a@]", "", false},   // '@' is no word character...
      {"\\b[a@]", "a@", true},  // ...unless the settings make it one
      {"\\b\\w", "ab", true},
      {"\\b\\W", "", false},
      {"a\\b", "", false},
      {"\\ba|b", "", false},  // the boundary is not in front of every way
  };
  for (const auto& c : cases) {
    TRegExpr r;
    if (*c.word != 0) r.SetWordChars(W(c.word));
    r.SetExpression(W(c.expr));
    r.Exec(u"ab");
    const StartPlan& plan = Matcher::Plan(r).startPlan;
    EXPECT_EQ(plan.kind == StartPlan::Kind::kUnits && plan.wordStarts, c.wordStarts)
        << c.expr << " " << c.word;
  }
  // Searches that begin inside a word, with the word characters changed
  // between searches on the same object.
  TRegExpr planned, plain;
  for (TRegExpr* r : {&planned, &plain}) {
    r->SetExpression(u"\\b[a@]\\w");
    r->SetInputString(u"aa@b ab@a");
  }
  for (const char16_t* word : {u"ab", u"ab@", u"b", u"a@"}) {
    for (TRegExpr* r : {&planned, &plain}) r->SetWordChars(word);
    for (int32_t offset = 1; offset <= 9; ++offset) {
      const bool found = planned.ExecPos(offset);
      Matcher::Data(plain).options.skipStarts = false;
      ASSERT_EQ(found, plain.ExecPos(offset)) << offset;
      EXPECT_EQ(planned.MatchStart(0), plain.MatchStart(0)) << offset;
      EXPECT_EQ(planned.MatchLength(0), plain.MatchLength(0)) << offset;
    }
  }
}

// A plan that depends on the settings follows them between searches on the
// same object.
TEST(StartPlanTest, SettingsChangedBetweenSearches) {
  TRegExpr r;
  r.SetExpression(u"\\w@");
  r.SetWordChars(u"x");
  ASSERT_TRUE(r.Exec(u"a@ x@"));
  EXPECT_EQ(r.MatchStart(0), 4);
  r.SetWordChars(u"a");
  ASSERT_TRUE(r.Exec(u"a@ x@"));
  EXPECT_EQ(r.MatchStart(0), 1);

  TRegExpr ci;
  ci.SetModifierI(true);
  ci.SetExpression(u"ab");
  ci.SetInvertCase([](char16_t c) -> char16_t { return c == u'a' ? u'#' : c; });
  ASSERT_TRUE(ci.Exec(u"Ab #b"));
  EXPECT_EQ(ci.MatchStart(0), 4);
  ci.SetInvertCase({});  // the default inversion: 'A' is 'a' again
  ASSERT_TRUE(ci.Exec(u"Ab #b"));
  EXPECT_EQ(ci.MatchStart(0), 1);

  TRegExpr lines;
  lines.SetModifierM(true);
  lines.SetExpression(u"^b");
  ASSERT_TRUE(lines.Exec(u"a\nb a@b"));
  EXPECT_EQ(lines.MatchStart(0), 3);
  lines.SetLineSeparators(u"@");
  ASSERT_TRUE(lines.Exec(u"a\nb a@b"));
  EXPECT_EQ(lines.MatchStart(0), 7);
}

TEST(StartPlanTest, LiteralSearchAtTheEdgesOfTheScan) {
  // Literals of every length up to past one SIMD block, at every offset
  // near the start and the end of the text, next to near misses.
  for (int length = 1; length <= 20; ++length) {
    std::string literal;
    for (int i = 0; i < length; ++i) literal += static_cast<char>('a' + i % 3);
    for (int at = 0; at < 40; ++at) {
      std::string text(static_cast<size_t>(at), 'a');
      std::string miss = literal;
      miss.back() = 'x';
      text += miss + literal + "zz";
      const Settings none;
      EXPECT_EQ(Results(literal, text, "", none, true), Results(literal, text, "", none, false))
          << literal << " in " << text;
      const std::string shortText = text.substr(0, text.size() - 3);  // cut inside the last copy
      EXPECT_EQ(Results(literal, shortText, "", none, true), Results(literal, shortText, "", none, false))
          << literal << " in " << shortText;
    }
  }
}

// The text ends at its first U+0000: the scan that looks for the literal
// together with the end finds no occurrence after it, and none that the
// end cuts short.
TEST(StartPlanTest, LiteralsAndTheTerminator) {
  const struct {
    const char* expr;
    std::u16string text;
    int32_t start;  // of the first match; -1: none
  } cases[] = {
      {"needle", std::u16string(u"a needle\0", 9), 3},
      {"needle", std::u16string(u"a need\0needle", 14), -1},
      {"needle", std::u16string(u"\0needle", 7), -1},
      {"needle", std::u16string(u"a needl", 7), -1},
      {"\\d+needle", std::u16string(u"12 34needle", 11), 4},
      {"\\d+needle", std::u16string(u"12\0 34needle", 12), -1},
      {"(?i)needle", std::u16string(u"NeedLe\0needle", 13), 1},
      {"(?i)needle", std::u16string(u"Need\0LEneedle", 13), -1},
      {"alpha|needle", std::u16string(u"xx\0alpha needle", 15), -1},
      {"alpha|needle", std::u16string(u"xx needle\0alpha", 15), 4},
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetExpression(W(c.expr));
    const bool found = r.ExecView(c.text);
    EXPECT_EQ(found ? r.MatchStart(0) : -1, c.start)
        << c.expr << " in " << Printable(std::string(c.text.begin(), c.text.end()));
  }
}

}  // namespace
}  // namespace regexpr
