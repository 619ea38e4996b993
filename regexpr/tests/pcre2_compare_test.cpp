// Compares the engine with PCRE2 (an independent backtracking engine with the
// same leftmost-first order) over generated expressions and subjects: every
// match of the Exec/ExecNext loop, with groups 0 to 9. The expressions and
// subjects keep to the part of the dialect that both read the same way
// (Dialect::SharedWithPcre2; the differences are listed in Pcre2Peer.h),
// under the modifiers i, m and s.
#include <gtest/gtest.h>

#include <string>

#include "Matcher.h"
#include "Pcre2Peer.h"
#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::CompareOnGeneratedCases;
using testing::Dialect;
using testing::ExpressionGenerator;
using testing::GeneratedCase;
using testing::ModifierFlags;
using testing::Pcre2Peer;
using testing::Random;
using testing::SearchConfig;

bool Compiles(const std::string& expr, const std::string& modifiers) {
  return testing::OurResults(expr, "", modifiers).kind != testing::Outcome::kRefused;
}

void CompareGenerated(MemoMode memo) {
  const Dialect& dialect = Dialect::SharedWithPcre2();
  Random random(20240601);
  ExpressionGenerator generator(random, dialect);
  const auto next = [&] {
    GeneratedCase c;
    c.expr = generator.Next();
    const ModifierFlags flags{random.OneIn(4), random.OneIn(4), !random.OneIn(4), true};
    c.modifiers = flags.Str();
    // An expression that this engine refuses is skipped at its first subject.
    const int subjects = Compiles(c.expr, c.modifiers) ? 12 : 1;
    for (int k = 0; k < subjects; ++k) c.subjects.push_back(testing::Subject(random, dialect, 10));
    return c;
  };
  const SearchConfig ours{"ours ", [memo](MatcherOptions& o) { o.memo = memo; }};
  Pcre2Peer pcre2({});
  const auto stats = CompareOnGeneratedCases(600, next, testing::Ours(ours, 10), pcre2.AsSide());
  // The generator must mostly produce expressions that both engines take.
  EXPECT_GT(stats.compared, 3000) << stats.refused << " expressions refused";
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

// A group repeated {0} takes no part in the match, so an anchor inside it
// never matters; PCRE2 reads it otherwise (Pcre2Peer.h), and the shared
// dialects keep {0} off groups.
TEST(Pcre2CompareTest, AnchorInsideAGroupRepeatedZeroTimesIsAKnownDifference) {
  const struct {
    const char* expr;
    const char* subject;
    const char* matches;
  } cases[] = {
      {R"re((x|^b\*){0}?()$)re", "cbcab", "[5,5 - 5,5] "},
      {"(^a){0}b", "ab", "[1,2 - -] "},
      {"c(^a|b){0}", "cc", "[0,1 - -] [1,2 - -] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::OurResults(c.expr, c.subject, "", {}, 3).text, c.matches) << c.expr;
  }
  for (const Dialect* dialect : {&Dialect::SharedWithPcre2(), &Dialect::SharedWithPcre2Extended()}) {
    Random random(7);
    ExpressionGenerator generator(random, *dialect);
    for (int k = 0; k < 20000; ++k) {
      const std::string expr = generator.Next();
      ASSERT_EQ(expr.find("){0}"), std::string::npos) << expr;
    }
  }
}

}  // namespace
}  // namespace regexpr
