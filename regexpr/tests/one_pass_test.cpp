// The one-pass attempt: programs in which no attempt has a choice to make
// are walked straight through. Which programs qualify under which
// settings, and generated chains of such pieces (with choices mixed in)
// against the plain backtracker under every modifier and setting.
#include <gtest/gtest.h>

#include <string>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::Random;

char16_t SwapAX(char16_t c) {
  return c == u'a' ? u'x' : c == u'x' ? u'a' : c == u'A' ? u'b' : c;
}

// Settings that the plan reads (word and space characters, separators)
// and one it must not (the case inversion).
void ApplySettings(TRegExpr& r, int which) {
  switch (which) {
    case 1:
      r.SetWordChars(u"abAB");
      break;
    case 2:
      r.SetSpaceChars(u" \ta");  // a unit both word and space
      break;
    case 3:
      r.SetWordChars(u"ab 1");
      break;
    case 4:
      r.SetLineSeparators(u"x");
      break;
    case 5:
      r.SetInvertCase(SwapAX);
      break;
    default:
      break;
  }
}

// The plan's answer after one search with the backtracker.
int OnePassOf(const std::u16string& expr, const std::u16string& modifiers, int settings) {
  TRegExpr r;
  r.SetModifierStr(modifiers);
  r.SetExpression(expr);
  ApplySettings(r, settings);
  Matcher::Data(r).options.dfa = false;
  Matcher::Data(r).options.skipStarts = false;  // an attempt at every start
  r.Exec(u"ab ab 1x");
  return Matcher::Data(r).onePass;
}

TEST(OnePassTest, ProgramsWithoutChoicesAreWalkedStraight) {
  const struct {
    const char16_t* expr;
    const char16_t* modifiers;
    int settings;
    int onePass;
  } cases[] = {
      {uR"(\b(\w+)\s+\1\b)", u"", 0, 1},
      {uR"(\b(\w+)\s+\1\b)", u"", 3, 0},  // ' ' is a word character: \w+ may give back
      {uR"(\b(\w+)\s+\1\b)", u"", 2, 0},  // 'a' is a space character: \s+ may end on the text's first unit
      {uR"(\b(\w+)\s+\1\b)", u"i", 0, 0},  // a caseless reference reads the case inversion
      {uR"((a)\s*\1)", u"", 0, 1},
      {uR"((\w*)\s*\1)", u"", 0, 0},  // an empty group matches before any count
      {uR"((\w+)\s+\2(b))", u"", 0, 0},  // a group closed after the reference
      {uR"(^ab\d+x[^x]{2}.$)", u"m", 0, 1},
      {uR"(\w+\d)", u"", 0, 0},
      {uR"(\d+x)", u"", 0, 1},
      {uR"(\d+x)", u"i", 0, 0},  // the other case of x is the inversion's
      {uR"([a-c]+[x-z]+)", u"i", 5, 0},  // a caseless class
      {uR"(a{3}b{2,2}?)", u"", 0, 1},
      {uR"(a+?b)", u"", 0, 0},
      {uR"(a|b)", u"", 0, 0},
      {uR"((ab)+)", u"", 0, 0},
      {uR"(a\w*)", u"", 0, 1},  // nothing after the repeat can fail
      {uR"(a{2,3}\1)", u"", 0, 0},
  };
  for (const auto& c : cases) {
    const std::u16string expr(c.expr);
    EXPECT_EQ(OnePassOf(expr, c.modifiers, c.settings), c.onePass)
        << std::string(expr.begin(), expr.end()) << " settings " << c.settings;
  }
}

// A chain of pieces that are mostly choice-free: assertions, literals,
// classes, fixed and greedy repeats, groups and references to them, with
// now and then a choice (a lazy repeat, an alternative).
std::string ChainExpression(Random& random) {
  static const char* const kAtoms[] = {"\\b", "\\B", "^", "$", "a", "ab", "x", "\\w", "\\s", "\\d", "[ab]",
                                       "[^a ]", ".", "\\W", "\\S", "1", " "};
  static const char* const kRepeats[] = {"", "", "", "+", "*", "?", "{2}", "{1,3}", "+?", "{2}?", "|b"};
  std::string expr;
  int groups = 0;
  const uint32_t pieces = 1 + random.Below(5);
  for (uint32_t i = 0; i < pieces; ++i) {
    if (groups > 0 && random.OneIn(3)) {
      expr += "\\" + std::to_string(1 + random.Below(groups));
      continue;
    }
    std::string piece;
    const uint32_t inner = random.OneIn(3) ? 1 + random.Below(3) : 1;
    for (uint32_t k = 0; k < inner; ++k) {
      const std::string atom = random.Pick(kAtoms);
      piece += atom;
      if (atom.size() == 1 || atom[0] == '\\' || atom[0] == '[') piece += random.Pick(kRepeats);
    }
    if (inner > 1 || random.OneIn(3)) {
      piece = "(" + piece + ")";
      ++groups;
    }
    expr += piece;
  }
  return expr;
}

std::string ChainSubject(Random& random) {
  std::string subject;
  const uint32_t length = random.Below(15);
  for (uint32_t i = 0; i < length; ++i) subject += "abAB x1\t.\nab "[random.Below(13)];
  return subject;
}

TEST(OnePassTest, GeneratedChainsMatchThePlainBacktracker) {
  static const char* const kModifiers[] = {"", "", "i", "m", "s", "-s", "im"};
  Random random(2107);
  int compared = 0, walked = 0;
  for (int n = 0; n < 3000; ++n) {
    const std::string expr = ChainExpression(random);
    const std::string modifiers = random.Pick(kModifiers);
    const int settings = static_cast<int>(random.Below(6));
    const std::u16string expr16(expr.begin(), expr.end());
    try {
      walked += OnePassOf(expr16, std::u16string(modifiers.begin(), modifiers.end()), settings) == 1;
    } catch (const ERegExpr&) {
      continue;  // not compiled
    }
    for (int k = 0; k < 6; ++k) {
      const std::string subject = ChainSubject(random);
      // 0: the default search; 1: the backtracker with its start plans;
      // 2: the plain backtracker, trying every start and every count.
      const auto run = [&](int config) {
        TRegExpr r;
        r.SetModifierStr(std::u16string(modifiers.begin(), modifiers.end()));
        r.SetExpression(expr16);
        ApplySettings(r, settings);
        MatcherOptions& o = Matcher::Data(r).options;
        o.onePass = config < 2;
        o.dfa = config == 0;
        o.skipStarts = o.followSets = config < 2;
        // The registers after the loop's failed search too: a failed
        // attempt leaves none set.
        std::string out = testing::MatchLoopText(r, std::u16string(subject.begin(), subject.end()));
        out += " then " + std::to_string(r.SubExprMatchCount());
        for (int32_t n = 0; n < NSUBEXP; ++n) out += ' ' + std::to_string(r.MatchStart(n));
        return out;
      };
      const std::string plain = run(2);
      for (int config : {0, 1}) {
        EXPECT_EQ(run(config), plain) << expr << " (" << modifiers << ", settings " << settings << ", config "
                                      << config << ") on \"" << subject << "\"";
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 10000);
  EXPECT_GT(walked, 500);  // the chains reach the one-pass walk often
}

}  // namespace
}  // namespace regexpr
