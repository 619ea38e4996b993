// Every search route against the plain backtracker: each generated
// expression is searched once per route that the planner finds applicable
// to its program (the route forced by the test switch), and every match and
// group of the Exec/ExecNext loop must be what the backtracker finds by
// trying every position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MatchPlan.h"
#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::ExpressionGenerator;
using testing::MatchLoopText;
using testing::Printable;
using testing::Random;

std::u16string W(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// A compiled object, or nullptr when the expression is refused.
std::unique_ptr<TRegExpr> Make(const std::string& expr, const std::string& modifiers,
                               const std::string& word) {
  auto r = std::make_unique<TRegExpr>();
  r->SetModifierStr(W(modifiers));
  if (!word.empty()) r->SetWordChars(W(word));
  r->SetExpression(W(expr));
  try {
    r->Compile();
  } catch (const ERegExpr&) {
    return nullptr;
  }
  return r;
}

// Heads that lead the planner to each route, before a generated middle and
// a tail.
std::string RouteExpression(Random& random, ExpressionGenerator<Random>& generator) {
  static const char* const kHeads[] = {"",           "^",   "(?m)^",  "\\b",  "ab",     "(?i)ab",
                                       "(ab|ba|b@)", "a",   "[ab]+@", "\\w+", "[a-c]*", "\\d+-",
                                       "(?i)[a]+",   "a?b", "@",      "b.*",  "(a|b)",  "[^@]*@"};
  static const char* const kTails[] = {"", "", "@", "ab", "\\b", "$", "(?m)$", "a+", "b@a"};
  return std::string(random.Pick(kHeads)) + generator.Next() + random.Pick(kTails);
}

TEST(RouteTest, EveryApplicableRouteMatchesThePlainBacktracker) {
  static const char* const kModifiers[] = {"", "", "i", "m", "-s", "-g", "m-s"};
  static const char* const kWords[] = {"", "", "ab@"};
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kExpressions = 300;
#else
  constexpr int kExpressions = 1200;
#endif
  Random random(2828);
  int compared[kRouteCount] = {};
  int differences = 0;
  for (int e = 0; e < kExpressions; ++e) {
    ExpressionGenerator generator(random, false);
    const std::string expr = RouteExpression(random, generator);
    const std::string modifiers = random.Pick(kModifiers);
    const std::string word = random.Pick(kWords);
    auto plain = Make(expr, modifiers, word);
    if (plain == nullptr) continue;
    MatcherOptions& p = Matcher::Data(*plain).options;
    p.skipStarts = false;
    p.dfa = false;
    p.onePass = false;
    p.route = static_cast<int>(SearchRoute::kEveryPosition);
    std::vector<std::string> subjects;
    for (int k = 0; k < 4; ++k) subjects.push_back(testing::Subject(random, k == 3 ? 20 : 12));
    std::vector<std::string> expected;
    for (const std::string& s : subjects) expected.push_back(MatchLoopText(*plain, W(s)));
    for (int route = 0; route < kRouteCount; ++route) {
      auto forced = Make(expr, modifiers, word);
      if (!RouteApplies(static_cast<SearchRoute>(route), Matcher::Plan(*forced))) continue;
      MatcherOptions& o = Matcher::Data(*forced).options;
      o.route = route;
      o.dfa = route == static_cast<int>(SearchRoute::kDfa);
      for (size_t k = 0; k < subjects.size(); ++k) {
        const std::string got = MatchLoopText(*forced, W(subjects[k]));
        ++compared[route];
        if (got != expected[k] && ++differences <= 20) {
          ADD_FAILURE() << "route " << route << ": " << expr << " (" << modifiers << ", word \"" << word
                        << "\") on \"" << Printable(subjects[k]) << "\"\n  plain:  " << expected[k]
                        << "\n  forced: " << got;
        }
      }
      const RoutePlan taken = ChooseRoutes(Matcher::Plan(*forced), o, true);
      EXPECT_EQ(route == static_cast<int>(SearchRoute::kDfa) ? taken.route : taken.matcherRoute,
                static_cast<SearchRoute>(route));
    }
  }
  EXPECT_EQ(differences, 0);
  // Every route met many programs it applies to.
  for (int route = 0; route < kRouteCount; ++route)
    EXPECT_GT(compared[route], kExpressions / 40) << "route " << route;
}

// The object remembers how its searches went (the DFA took them, so the
// next goes to it at once): options changed between searches, also through
// a reference kept from before, apply to the next search.
TEST(RouteTest, OptionsChangedBetweenSearchesApplyToTheNext) {
  auto r = Make("\\w+", "", "");
  ASSERT_NE(r, nullptr);
  auto& data = Matcher::Data(*r);
  data.options.dfaAtOnce = true;
  const std::u16string text = u"aa bb cc dd ee";
  ASSERT_TRUE(r->Exec(text));
  ASSERT_TRUE(r->ExecNext());
  EXPECT_EQ(data.attempts, 0u) << "the DFA finds the match without an attempt";
  data.options.dfa = false;
  ASSERT_TRUE(r->ExecNext());
  EXPECT_EQ(r->MatchText(0), u"cc");
  EXPECT_GT(data.attempts, 0u) << "the backtracker searches once the DFA is switched off";
  data.options.dfa = true;
  ASSERT_TRUE(r->ExecNext());
  EXPECT_EQ(r->MatchText(0), u"dd");
  EXPECT_EQ(data.attempts, 0u);
}

}  // namespace
}  // namespace regexpr
