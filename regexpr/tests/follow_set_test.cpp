// The repeats' follow sets: a count whose end position holds a character
// that cannot begin what follows the repeat is not tried. The matches and
// groups stay those of a repeat that looks ahead at a following literal
// only, and the work saved is counted.
#include <gtest/gtest.h>

#include <string>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::AllResults;
using testing::CompareOnGeneratedCases;
using testing::ExpressionGenerator;
using testing::GeneratedCase;
using testing::Random;
using testing::SearchConfig;

// Follow sets on or off, the memo and the lazy DFA off in both: the follow
// sets alone are compared.
const SearchConfig kFollowSets{"follow sets", [](MatcherOptions& o) {
                                 o.followSets = true;
                                 o.memo = MemoMode::kNever;
                                 o.dfa = false;
                               }};
const SearchConfig kLookAhead{"look-ahead ", [](MatcherOptions& o) {
                                o.followSets = false;
                                o.memo = MemoMode::kNever;
                                o.dfa = false;
                              }};

std::string Results(const std::string& expr, const std::string& subject, const std::string& modifiers,
                    bool followSets) {
  return AllResults(expr, subject, modifiers, (followSets ? kFollowSets : kLookAhead).configure);
}

// Successors whose first characters are known (literals, classes, digits,
// alternatives, optional pieces, groups, anchors in front) or not (the end,
// loops, settings-dependent classes, case-insensitive literals).
TEST(FollowSetTest, EdgeCasesMatchTheLookAheadOnly) {
  const struct {
    const char* expr;
    const char* subject;
    const char* modifiers;
  } cases[] = {
      {"a*(b|c)", "aaac aab", ""},
      {"[a-c]+(b|\\d)", "abcb1 cc", ""},                  // the follow set overlaps the class
      {"\\d+(\\.\\d+)?x", "12.5x 3x 4.x", ""},            // an optional group: its first or what follows
      {"\\w+(\\.\\w+)+", "a.b c. d.e.f", ""},             // the e-mail domain's shape
      {"[a-z]+\\b[0-9]", "ab1 cd 2", ""},                 // an anchor before the first consumer
      {"a+(?#x)(b)c", "aabc", ""},                        // a comment and a group
      {"a*$", "aab", ""},                                 // the end: nothing known
      {"a*?[bc]{2}", "aacb", ""},                         // non-greedy
      {"/\\*.*?\\*/", "/* a */ x /* b * / c */ /*", ""},  // a non-greedy jump to the next follow unit
      {"/\\*[^x]*?\\*/", "/* a x */ /* b */", ""},        // a unit the operand refuses before it
      {"<[a-z ]*?>", "<ab c> <a1> <b>", ""},              // a class: every unit up to it checked
      {"x.{0,3}?y", "x123y xabcdy x1y", ""},              // counted: the jump stops at the maximum
      {"q.*?z", "qzzz qa", ""},                           // the follow unit at once; none before the end
      {"[ab]{1,3}[b]", "abbbab", ""},                     // counted
      {"a+(B|c)", "aab aAc", "i"},                        // case-insensitive literal: nothing known
      {"\\w+[.]", "ab. c", ""},
      {"a*([0-9]|x?)y", "aay a1y", ""},  // an alternative that can be empty
      {"(a|b)*c", "ababc", ""},
      {"[\\x00a]*b", "aab", ""},  // a class without U+0000
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Results(c.expr, c.subject, c.modifiers, true), Results(c.expr, c.subject, c.modifiers, false))
        << c.expr << " on \"" << c.subject << "\"";
  }
}

TEST(FollowSetTest, GeneratedExpressionsMatchTheLookAheadOnly) {
  Random random(1312);
  ExpressionGenerator generator(random, true);
  const auto next = [&] {
    static const char* const kModifiers[] = {"", "", "i", "m", "-s"};
    GeneratedCase c{generator.Next(), random.Pick(kModifiers), {}};
    for (int k = 0; k < 5; ++k) c.subjects.push_back(testing::Subject(random, 14));
    return c;
  };
  EXPECT_GT(CompareOnGeneratedCases(3000, next, kFollowSets, kLookAhead), 10000);
}

// A repeat directly before a back-reference tries only the counts whose
// end holds the first unit of the group's text (or its other case under
// i); an unset group fails every count, an empty one none. Every shape
// against the look-ahead only, on subjects of the units involved.
TEST(FollowSetTest, RepeatsBeforeABackReferenceMatchTheLookAheadOnly) {
  static const char* const kGroups[] = {"(a|b)", "(\\w+)", "(a*)", "(ab|a)", "((a)|b)+", "(?:(a)|(b))"};
  static const char* const kRepeats[] = {"\\s*", "\\s+", "a*?", "[ab]{1,3}", ".*", "x?", "\\1*", "(?:ba)+?"};
  static const char* const kRefs[] = {"\\1", "\\2\\b", "\\1\\1"};
  static const char* const kModifiers[] = {"", "i", "-s"};
  Random random(1314);
  int compared = 0;
  for (const char* group : kGroups) {
    for (const char* repeat : kRepeats) {
      for (const char* ref : kRefs) {
        const std::string expr = std::string("\\b") + group + repeat + ref;
        for (const char* modifiers : kModifiers) {
          for (int k = 0; k < 6; ++k) {
            std::string subject;
            const uint32_t length = 4 + random.Below(14);
            for (uint32_t i = 0; i < length; ++i) subject += "abAB \tx"[random.Below(7)];
            EXPECT_EQ(Results(expr, subject, modifiers, true), Results(expr, subject, modifiers, false))
                << expr << " (" << modifiers << ") on \"" << subject << "\"";
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// Many "@" without a dot after the domain label: with the follow set of the
// label's repeat ('.'), each attempt takes the whole label at once instead
// of giving it back character by character.
TEST(FollowSetTest, DomainLabelsAreNotGivenBackOneByOne) {
  std::u16string text;
  for (int i = 0; i < 500; ++i) text += u"ab@cdefghijklmnopqrstuvwxyz0123456789@";
  uint64_t steps[2];
  for (bool followSets : {true, false}) {
    TRegExpr r;
    r.SetExpression(uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)");
    Matcher::Data(r).options.followSets = followSets;
    Matcher::Data(r).options.memo = MemoMode::kNever;
    Matcher::Data(r).options.dfa = false;  // the backtracker's own work
    EXPECT_FALSE(r.Exec(text));
    steps[followSets] = Matcher::Data(r).steps;
  }
  EXPECT_LT(steps[true] * 3, steps[false]);
}

}  // namespace
}  // namespace regexpr
