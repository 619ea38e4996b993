// The search and the interpreter: argument checks and their errors, the
// attempt order, every kind of node, anchors, loops, back-references, and
// the faults of the plain recursive interpreter that this one does not have.
#include <gtest/gtest.h>

#include "RegExpr.h"
#include "match_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::AllMatches;
using testing::FirstMatch;
using testing::Registers;
using testing::U16;

const char* const kEmailPattern = R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)";

// The error code that `f` raises, 0 when none.
template <typename F>
int32_t ErrorOf(F f) {
  try {
    f();
  } catch (const ERegExpr& e) {
    return e.ErrorCode;
  }
  return 0;
}

TEST(SearchTest, ArgumentChecksInOrder) {
  TRegExpr r;
  r.SetExpression(u"a");
  // No input yet: 1005 comes before the offset check.
  EXPECT_EQ(ErrorOf([&] { r.ExecPos(0); }), kErrNoInput);
  EXPECT_EQ(ErrorOf([&] { r.ExecNext(); }), kErrNextWithoutExec);

  ASSERT_TRUE(r.Exec(u"aa"));
  EXPECT_EQ(ErrorOf([&] { r.ExecPos(0); }), kErrBadOffset);
  EXPECT_EQ(r.MatchStart(0), -1);  // the failed search cleared the registers
  EXPECT_EQ(ErrorOf([&] { r.ExecNext(); }), kErrNextWithoutExec);
  EXPECT_EQ(ErrorOf([&] { r.ExecPos(-5); }), kErrBadOffset);

  EXPECT_FALSE(r.ExecPos(4));  // beyond the end plus one: no error
  EXPECT_EQ(ErrorOf([&] { r.ExecNext(); }), kErrNextWithoutExec);

  TRegExpr empty;
  EXPECT_EQ(ErrorOf([&] { empty.Exec(u"x"); }), kErrNoExpression);
}

TEST(SearchTest, OffsetAtEndPlusOneSearchesTheEmptyRest) {
  TRegExpr r;
  r.SetExpression(u"$");
  r.SetInputString(u"abc");
  ASSERT_TRUE(r.ExecPos(4));
  EXPECT_EQ(Registers(r), "4:0");
  EXPECT_FALSE(r.ExecPos(5));
}

TEST(SearchTest, ExecPosKeepsTheInputAndAnchorMeansInputStart) {
  TRegExpr r;
  r.SetExpression(u"^a");
  ASSERT_TRUE(r.Exec(u"aa"));
  EXPECT_FALSE(r.ExecPos(2));
  r.SetExpression(u"a");
  ASSERT_TRUE(r.ExecPos(2));
  EXPECT_EQ(Registers(r), "2:1");
  EXPECT_EQ(r.InputString(), u"aa");
}

TEST(SearchTest, ExecNextStepsOverEmptyMatches) {
  const struct {
    const char* expr;
    std::string input;
    std::string matches;
  } cases[] = {
      {"a*", "baa", "1:0 2:2 4:0"},
      {"a*", "bbb", "1:0 2:0 3:0 4:0"},
      {"x*", "", "1:0"},
      {"\\d+", "a1b22c", "2:1 4:2"},
      {"b", "abcb", "2:1 4:1"},
      {"b*", "ab", "1:0 2:1 3:0"},
      {kEmailPattern, "x@y.z u@v.w", "1:5 7:5"},
      {kEmailPattern, "a@b.c@d.e", "1:5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AllMatches(c.expr, U16(c.input)), c.matches) << c.expr << " on " << c.input;
  }
}

TEST(SearchTest, NextSearchSeesANewInputOfTheSameLength) {
  TRegExpr r;
  r.SetExpression(u"a");
  ASSERT_TRUE(r.Exec(u"aaaa"));
  // Same length, but the text now ends at the U+0000.
  r.SetInputString(std::u16string(u"a\0aa", 4));
  EXPECT_EQ(ErrorOf([&] { r.ExecNext(); }), kErrNextWithoutExec);
  ASSERT_TRUE(r.ExecPos(1));
  EXPECT_FALSE(r.ExecNext());
  ASSERT_TRUE(r.Exec(u"xa"));
  EXPECT_EQ(Registers(r), "2:1");
}

TEST(SearchTest, NulEndsTheSearchableText) {
  const std::u16string input(u"a\0b", 3);
  EXPECT_EQ(FirstMatch("b", input), "none");
  EXPECT_EQ(FirstMatch("a$", input), "1:1");
  EXPECT_EQ(FirstMatch("a.", input), "none");
  EXPECT_EQ(FirstMatch("a[^x]", input), "none");
  EXPECT_EQ(FirstMatch("a\\W", input), "none");
}

// Whole results of first matches: "start:length" of the match and of every
// group up to the highest set one, "-" for a group that is not set.
struct MatchCase {
  const char* expr;
  const char* input;
  const char* expected;
  const char* modifiers = "";
};

void ExpectMatches(const std::vector<MatchCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(FirstMatch(c.expr, c.input, c.modifiers), c.expected)
        << c.expr << " on \"" << c.input << "\" modifiers \"" << c.modifiers << "\"";
  }
}

TEST(InterpreterTest, AlternationAndRepetitionOrder) {
  ExpectMatches({
      {"a|ab", "ab", "1:1"},
      {"ab|a", "ab", "1:2"},
      {"x|a|ab", "ab", "1:1"},
      {"a+", "aaa", "1:3"},
      {"a+?", "aaa", "1:1"},
      {"a{2,3}", "aaaa", "1:3"},
      {"a{2,3}?", "aaaa", "1:2"},
      {"a{2}", "a", "none"},
      {"a{0}b", "aab", "3:1"},
      {"a??b", "ab", "1:2"},
      {"a*?b", "aaab", "1:4"},
      {"a*b", "caaab", "2:4"},
      {"a*ab", "aaab", "1:4"},
      {"a*?a", "aaa", "1:1"},
      {".*b", "abcbd", "1:4"},
      {".*?b", "abcbd", "1:2"},
      {"[ab]*c", "abbac", "1:5"},
      {"[^ab]+", "abxyab", "3:2"},
      {"\\d+\\D", "x12y", "2:3"},
      {"\\w+\\W\\s\\S", "ab, c", "1:5"},
      {"a\\s*b", "a \t\r\nb", "1:6"},
      {"(a)|b", "b", "1:1"},
      {"(a)x|(a)y", "ay", "1:2 - 1:1"},
      {"(a+)b\\1", "aaba", "2:3 2:1"},
      {"(a*)*b", "b", "error 106"},
      {"^(a(b)?)+$", "aba", "1:3 3:1 2:1"},
      {"(a|ab)(c|bcd)(d*)", "abcd", "1:4 1:1 2:3 5:0"},
      {"((a)|b)+", "ab", "1:2 2:1 1:1"},
      {"(ab)*?c", "ababc", "1:5 3:2"},
      {"(ab){2,3}", "abababab", "1:6 5:2"},
      {"(ab){2,3}?", "abababab", "1:4 3:2"},
      {"(a|b){3}", "abba", "1:3 3:1"},
      {"(?i)AbC", "xaBc", "2:3"},
      {"(?i)[a-c]+", "ABC", "1:3"},
      {"(?i)(a)\\1", "aA", "1:2 1:1"},
      {"(?i)[^a]", "Ab", "2:1"},
      {"\\bcat\\b", "concatenate", "none"},
      {"\\bcat\\b", "a cat.", "3:3"},
      {"\\Bcat", "concat", "4:3"},
      {"\\b", "", "none"},
      {"\\B", "", "1:0"},
      {"a\\Z", "ab a", "4:1"},
      {"\\Aa", "ba", "none"},
      {"(?#note)x", "yx", "2:1"},
      {"a b", "ab", "1:2", "x"},
  });
}

TEST(InterpreterTest, GroupsRestoredWhenAPathFails) {
  ExpectMatches({
      // The groups set on the failed first path must not survive.
      {"(a)(b)x|ab(y)", "aby", "1:3 - - 3:1"},
      {"((a)b|a)c", "ac", "1:2 1:1"},
      // A loop pass that is undone leaves no trace in the group.
      {"(a|b)*b", "abb", "1:3 2:1"},
      {"(a)*a", "aa", "1:2 1:1"},
  });
}

TEST(InterpreterTest, EmailPattern) {
  ExpectMatches({
      {kEmailPattern, "Mail to user@example.com now", "9:16 21:4"},
      {kEmailPattern, "see a.b@c.d.", "5:7 10:2"},
      {kEmailPattern, "ab@cd", "none"},
      {kEmailPattern, "a@b..c", "none"},
      {kEmailPattern, "ab+cd@e.f", "4:6 8:2"},
      {kEmailPattern, "ab@cd@e.f", "4:6 8:2"},
      {kEmailPattern, "no address here", "none"},
  });
}

TEST(InterpreterTest, MultiLineAnchors) {
  // a CR LF b: lines start at 1 and 4, end at 2 and 5, never between CR
  // and LF; after a lone LF (and at the very end after it) a line begins.
  EXPECT_EQ(AllMatches("^", u"a\r\nb", "m"), "1:0 4:0");
  EXPECT_EQ(AllMatches("$", u"a\r\nb", "m"), "2:0 5:0");
  EXPECT_EQ(AllMatches("^", u"a\nb\n", "m"), "1:0 3:0 5:0");
  EXPECT_EQ(AllMatches("^\\w",
                       u"a\rb\x0B"
                       u"c\x2028"
                       u"d",
                       "m"),
            "1:1 3:1 5:1 7:1");
  EXPECT_EQ(AllMatches("\\w$", u"ab\r\ncd", "m"), "2:1 6:1");
  // Without modifier m the anchors are the input's ends.
  EXPECT_EQ(AllMatches("^\\w", u"a\nb"), "1:1");
  EXPECT_EQ(AllMatches("\\w$", u"a\nb"), "3:1");
  // "." without modifier s stops at line separators and at a whole pair.
  EXPECT_EQ(FirstMatch(".+", u"ab\ncd", "-s"), "1:2");
  EXPECT_EQ(AllMatches(".", u"a\r\nb", "-s"), "1:1 4:1");
}

TEST(InterpreterTest, EmptyPairedSeparatorMakesNoPair) {
  TRegExpr r;
  r.SetModifierM(true);
  r.SetLinePairedSeparator(u"");
  r.SetExpression(u"^");
  // CR and LF are two separate line breaks now.
  EXPECT_EQ(AllMatches(r, u"a\r\nb"), "1:0 3:0 4:0");
  r.SetExpression(u"$");
  EXPECT_EQ(AllMatches(r, u"a\r\nb"), "2:0 3:0 5:0");
  r.SetModifierS(false);
  r.SetExpression(u".");
  r.SetLineSeparators(u"\n");
  EXPECT_EQ(AllMatches(r, u"a\r\nb"), "1:1 2:1 4:1");
  // A pair that is not assigned is not compared either, even when its old
  // characters are no line separators.
  r.SetLinePairedSeparator(u"xy");
  r.SetLinePairedSeparator(u"");
  EXPECT_EQ(AllMatches(r, u"xy"), "1:1 2:1");
}

TEST(InterpreterTest, SettingsReadAtEverySearch) {
  TRegExpr r;
  r.SetExpression(u"\\w+");
  ASSERT_TRUE(r.Exec(u"ab-cd"));
  EXPECT_EQ(Registers(r), "1:2");
  r.SetWordChars(u"-abcd");  // no recompilation, the next search sees it
  ASSERT_TRUE(r.Exec(u"ab-cd"));
  EXPECT_EQ(Registers(r), "1:5");
  r.SetSpaceChars(u"-");
  r.SetExpression(u"b\\s");
  ASSERT_TRUE(r.Exec(u"ab-cd"));
  EXPECT_EQ(Registers(r), "2:2");
}

// A setting changed between two searches of one loop over the matches
// holds for the next one: the matcher's tables follow every setter.
TEST(InterpreterTest, SettingsChangedInsideAMatchLoop) {
  const TRegExprInvertCaseFunction aWithZ = [](char16_t c) -> char16_t {
    return c == u'a' ? u'z' : c == u'z' ? u'a' : c;
  };
  struct Case {
    const char16_t* pattern;
    const char16_t* input;
    TRegExprInvertCaseFunction inversion;  // the object's at the first search
    std::function<void(TRegExpr&)> change;
    const char* registers;  // of the ExecNext after the change
  };
  const Case cases[] = {
      {u"\\w+", u"ab-cd ef", nullptr, [](TRegExpr& r) { r.SetWordChars(u"-abcdef"); }, "3:3"},
      {u"a\\s", u"a a-a-", nullptr, [](TRegExpr& r) { r.SetSpaceChars(u"-"); }, "3:2"},
      {u"(?i)a", u"aZzA", nullptr, [&](TRegExpr& r) { r.SetInvertCase(aWithZ); }, "3:1"},
      {u"(?i)z", u"zAaZ", aWithZ, [](TRegExpr& r) { r.SetInvertCase(nullptr); }, "4:1"},
      {u"(?m)^b", u"b\nb;b", nullptr, [](TRegExpr& r) { r.SetLineSeparators(u";"); }, "5:1"},
      {u"(?m)^b", u"bxyb\nb", nullptr, [](TRegExpr& r) { r.SetLinePairedSeparator(u"xy"); }, "4:1"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    TRegExpr r;
    r.SetInvertCase(c.inversion);
    r.SetExpression(c.pattern);
    ASSERT_TRUE(r.Exec(c.input));
    EXPECT_EQ(r.MatchStart(0), 1);
    c.change(r);
    ASSERT_TRUE(r.ExecNext());
    EXPECT_EQ(Registers(r), c.registers);
  }
}

TEST(InterpreterTest, LoopStackHasTenLevels) {
  std::string ten, eleven;
  for (int i = 0; i < 10; ++i) ten = "(" + ten + "a){1}";
  eleven = "(" + ten + "a){1}";
  EXPECT_EQ(FirstMatch(ten, "aaaaaaaaaaa").substr(0, 5), "1:10 ");
  EXPECT_EQ(FirstMatch(eleven, "aaaaaaaaaaa"), "error 1014");
}

// A LOOP node must find the level of its own LOOPENTRY and the passes of the
// current path, also after a BRANCH inside the body moved to its next
// alternative or a non-greedy loop was left.
TEST(InterpreterTest, LoopLevelsAndCountersRestoredOnFailingPaths) {
  ExpectMatches({
      {"(a|ab){2}c", "ababc", "1:5 3:2"},
      {"(a|ab){2,3}c", "abababc", "1:7 5:2"},
      {"(a|ab){2}?c", "ababc", "1:5 3:2"},
      {"((a|ab){2}x){2}", "aabxababx", "1:9 5:5 7:2"},
      {"((a|ab){2}?x){2}", "aabxababx", "1:9 5:5 7:2"},
      {"((ab)*?c){2}d", "abcababcd", "1:9 4:5 6:2"},
      {"((a|b)*?b){2}c", "abaabc", "1:6 3:3 4:1"},
      {"(a(b|c){1,2}?d){2}", "abcdacd", "1:7 5:3 6:1"},
      {"((a){1,2}?(ab)){2}", "aabaab", "1:6 4:3 4:1 5:2"},
      {"((a){1,2}?(ab)){2}", "aababaab", "none"},
  });
}

// A loop pass that matched the empty string starts no other pass at the
// same position; everything that passes of non-zero length reach is kept.
TEST(InterpreterTest, EmptyPassesEndTheLoop) {
  ExpectMatches({
      {"(a{0,3})*", "aaaab", "1:4 5:0"},
      {"(a{0,3})*b", "b", "1:1 1:0"},
      {"(a{0,2}b?)+", "aabab", "1:5 6:0"},
      {"(a{0,2}b?)+c", "c", "1:1 1:0"},
      {"x(a{0,3})*y", "xaaaaay", "1:7 7:0"},
      {"(a{0,3})*?b", "aab", "1:3 1:2"},
      {"(a{0,3}){2,}b", "b", "1:1 1:0"},
      {"(a{0,3}){3}b", "aaaab", "1:5 5:0"},
      {"(a{0,1}|b)*c", "abbac", "1:5 5:0"},
      {"()*", "x", "error 106"},
  });
}

// A repeated back-reference matches copy by copy.
TEST(InterpreterTest, RepeatedBackReferences) {
  ExpectMatches({
      {"(ab)\\1*c", "abababc", "1:7 1:2"},
      {"(ab)\\1{2}", "ababab", "1:6 1:2"},
      {"(ab)\\1{2}", "ababa", "none"},
      {"(ab)\\1+?", "ababab", "1:4 1:2"},
      {"(ab)\\1*?c", "abababc", "1:7 1:2"},
      {"(ab)\\1{0}c", "ababc", "3:3 3:2"},
      {"(ab)\\1{0,1}c", "ababc", "1:5 1:2"},
      {"(ab)\\1*ab", "ababab", "1:6 1:2"},
      {"(ab)\\1?b", "abab", "none"},
      {"(a)\\1*a", "aaaa", "1:4 1:1"},
      {"()\\1*x", "x", "1:1 1:0"},
      {"()\\1+x", "x", "1:1 1:0"},
      {"()\\1{5}?x", "x", "1:1 1:0"},
      {"(x)?\\1*y", "y", "1:1"},
      {"(x)?\\1+y", "y", "none"},
      {"(?i)(ab)\\1*c", "abABaBc", "1:7 1:2"},
      {"(abc)\\1*", "abcabcab", "1:6 1:3"},
  });
}

TEST(InterpreterTest, InversionToNulNeverMatchesPastTheEnd) {
  TRegExpr r;
  r.SetInvertCase([](char16_t) -> char16_t { return 0; });
  r.SetModifierI(true);
  r.SetExpression(u"ab");
  EXPECT_FALSE(r.Exec(u"a"));
  EXPECT_TRUE(r.Exec(u"ab"));
  r.SetExpression(u"(a)x\\1");
  EXPECT_FALSE(r.Exec(u"ax"));
  r.SetExpression(u"a[b]");
  EXPECT_FALSE(r.Exec(u"a"));
  r.SetExpression(u"ab+");
  EXPECT_FALSE(r.Exec(u"a"));
}

TEST(InterpreterTest, CaseInversionGoesThroughTheObjectsFunction) {
  TRegExpr r;
  // An inversion that pairs "a" with "z" only.
  r.SetInvertCase([](char16_t c) -> char16_t { return c == u'a' ? u'z' : c == u'z' ? u'a' : c; });
  r.SetModifierI(true);
  r.SetExpression(u"a+");
  ASSERT_TRUE(r.Exec(u"Azaz"));
  EXPECT_EQ(Registers(r), "2:3");
  r.SetExpression(u"[a]+");
  ASSERT_TRUE(r.Exec(u"Azaz"));
  EXPECT_EQ(Registers(r), "2:3");
}

TEST(InterpreterTest, ZeroUnitEscapesMatchNothing) {
  ExpectMatches({
      {"a\\x00", "a", "none"},
      {"[\\x00a]", "xa", "2:1"},
      {"[^\\x00]+", "ab", "1:2"},
  });
}

}  // namespace
}  // namespace regexpr
