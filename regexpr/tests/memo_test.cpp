// The failure memo: with it, searches that plain backtracking makes
// exponential or quadratic take work linear in the input (counted, not
// timed), and every match and group stays what plain backtracking finds.
#include <gtest/gtest.h>

#include <string>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::CompareOnGeneratedCases;
using testing::ExpressionGenerator;
using testing::GeneratedCase;
using testing::Random;
using testing::SearchConfig;

// The memo from the start of every search, and never.
// The backtracker alone: the lazy DFA would take many of the programs.
const SearchConfig kMemo{"memo ", [](MatcherOptions& o) {
                           o.memo = MemoMode::kAlways;
                           o.dfa = false;
                         }};
const SearchConfig kPlain{"plain", [](MatcherOptions& o) {
                            o.memo = MemoMode::kNever;
                            o.dfa = false;
                          }};

// Thousands of generated expressions (with counted loops, non-greedy
// forms, anchors and alternatives, without back-references so that the
// memo is allowed) on short subjects: the memo switched on from the start
// of every search finds exactly the matches and groups that plain
// backtracking finds.
TEST(MemoTest, GeneratedExpressionsMatchPlainBacktracking) {
  Random random(90210);
  ExpressionGenerator generator(random, false);
  const auto next = [&] {
    static const char* const kModifiers[] = {"", "", "i", "m", "-s", "-g"};
    GeneratedCase c{generator.Next(), random.Pick(kModifiers), {}};
    for (int k = 0; k < 5; ++k) c.subjects.push_back(testing::Subject(random, 14));
    return c;
  };
  EXPECT_GT(CompareOnGeneratedCases(4000, next, kMemo, kPlain), 12000);
}

// Longer subjects with many repeats of the same letters, where paths join
// often and the memo cuts many of them; expressions built from pieces that
// make such joins likely.
TEST(MemoTest, JoiningPathsMatchPlainBacktracking) {
  Random random(4711);
  static const char* const kPieces[] = {"(a|aa)",      "(a|ab|b)", "a*",     "[ab]+",     "(ab?)",
                                        "b?",          "(a+a)",    "\\w",    ".",         "(a|b){1,3}",
                                        "(a|ab){2,}?", "(b+|a)*?", "a{0,2}", "(\\w+\\s?)"};
  static const char* const kQuantifiers[] = {"", "*", "+", "?", "*?", "+?", "{1,2}", "{2,}"};
  static const char* const kEnds[] = {"c", "$", "b", "\\b", "", "(c|b)"};
  const auto next = [&] {
    GeneratedCase c;
    const uint32_t pieces = 1 + random.Below(4);
    for (uint32_t i = 0; i < pieces; ++i) {
      std::string piece = random.Pick(kPieces);
      if (piece[0] == '(' && random.OneIn(2)) piece += random.Pick(kQuantifiers);
      c.expr += piece;
    }
    c.expr += random.Pick(kEnds);
    for (int k = 0; k < 3; ++k) {
      // Short enough for plain backtracking, which is exponential on some.
      std::string subject;
      const uint32_t length = 6 + random.Below(12);
      for (uint32_t i = 0; i < length; ++i) subject += "aaaab c"[random.Below(7)];
      c.subjects.push_back(subject);
    }
    return c;
  };
  EXPECT_GT(CompareOnGeneratedCases(1500, next, kMemo, kPlain), 3000);
}

// The work of searches that are exponential or quadratic without the memo,
// on 100 000 units: nodes visited plus characters counted stay within a
// small multiple of the input (the memo is switched on by the work itself,
// as in any search).
TEST(MemoTest, WorkIsLinearInTheInput) {
  constexpr size_t n = 100000;
  auto repeat = [](const std::u16string& unit, size_t length) {
    std::u16string s;
    while (s.size() < length) s += unit;
    return s;
  };
  const struct {
    const char16_t* expr;
    std::u16string input;
  } cases[] = {
      {u"(a|aa)*[b]", std::u16string(n, u'a')},        {u"(a|a)*[c]", std::u16string(n, u'a')},
      {u"(\\w+\\s?)*[x]", std::u16string(n, u'a')},    {u"(\\w+\\s?)*[x]", repeat(u"ab cd ", n)},
      {u"(a|aa)*?[b]", std::u16string(n, u'a')},        // a non-greedy counted loop
      {u"(a|aa){1,}[b]", std::u16string(n, u'a')},      // a greedy counted loop
      {u"((a|aa){2,3})*[b]", std::u16string(n, u'a')},  // a bounded loop: its counter is part of the state
      {u"(x+x+)+[y]", std::u16string(n, u'x')},        {u"(a|b|ab)*[c]", repeat(u"ab", n)},
      {u"a.*b.*c", std::u16string(n, u'a') + u"b"},  // quadratic without it: every start scans to the end
      {u"\\d+\\d+[x]", std::u16string(n, u'1')},
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetExpression(c.expr);
    Matcher::Data(r).options.dfa = false;  // the backtracker's own work
    EXPECT_FALSE(r.Exec(c.input));
    const auto& data = Matcher::Data(r);
    const std::string name(c.expr, c.expr + std::char_traits<char16_t>::length(c.expr));
    EXPECT_TRUE(data.memoUsed) << name;
    EXPECT_LT(data.steps, 120 * c.input.size()) << name;
  }
}

// Where the memo would not be sound it stays off, however much work the
// search does: back-references read the registers, and a loop whose body
// can match the empty string depends on where its pass started.
TEST(MemoTest, StaysOffWhereItIsNotSound) {
  const struct {
    const char16_t* expr;
    const char16_t* input;
  } cases[] = {
      {u"(a|aa)*\\1[b]", u"aaaaaaaaaaaaaaaaaa"},
      {u"(a{0,2})*[b]", u"aaaaaaaaaaaaaa"},
      {u"(a{0,2}b?)+[c]", u"ababababababab"},
      {u"(a{0,2}b?){2,}?[c]", u"ababababababab"},
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetExpression(c.expr);
    Matcher::Data(r).options.memo = MemoMode::kAlways;
    EXPECT_FALSE(r.Exec(c.input));
    const std::string name(c.expr, c.expr + std::char_traits<char16_t>::length(c.expr));
    EXPECT_FALSE(Matcher::Data(r).memoUsed) << name;
  }
}

// Ordinary searches never switch the memo on: the tool's extraction loop
// over text with addresses.
TEST(MemoTest, OrdinarySearchesDoNotUseIt) {
  TRegExpr r;
  r.SetExpression(uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)");
  std::u16string text;
  for (int i = 0; i < 2000; ++i)
    text += u"Mail to user" + testing::U16(std::to_string(i)) + u"@example.com, or a@b. ";
  int found = 0;
  for (bool f = r.Exec(text); f; f = r.ExecNext()) {
    ++found;
    EXPECT_FALSE(Matcher::Data(r).memoUsed);
  }
  EXPECT_EQ(found, 2000);
}

}  // namespace
}  // namespace regexpr
