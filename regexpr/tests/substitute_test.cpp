// Substitution templates, splitting and replacing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegExpr.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::U16;
using testing::U8;

// An object whose last search matched "12-345" in "tel 12-345".
class SubstituteTest : public ::testing::Test {
 protected:
  // Runs on a new fixture before each TEST_F, so a search made in one test can't affect another.
  // Group 1 is "12" and group 2 is "345"; if the search fails, ASSERT_TRUE keeps the test body
  // from running.
  void SetUp() override {
    r.SetExpression(u"(\\d+)-(\\d+)");
    ASSERT_TRUE(r.Exec(u"tel 12-345"));
  }
  TRegExpr r;
};

// A bare reference takes all the digits that follow: "$12" asks for group 12, which is empty here,
// while "${1}2" ends the number at the brace and gives "12" plus "2". A backslash makes the next
// character literal, and a "$" that starts no complete reference is copied as it stands.
TEST_F(SubstituteTest, TemplateLanguage) {
  const struct {
    const char* tmpl;
    const char* expected;
  } cases[] = {
      {"$2/$1", "345/12"},
      {"${1}0", "120"},
      {"$12", ""},
      {"${1}2", "122"},
      {"$0", "12-345"},
      {"$&", "12-345"},
      {"${&}", "12-345"},
      {"${}", "12-345"},
      {"\\$1", "$1"},
      {"$", "$"},
      {"$x", "$x"},
      {"${1", "${1"},
      {"${x}", "${x}"},
      {"${&", "${&"},
      {"$3", ""},
      {"$15", ""},
      {"\\n", "n"},
      {"a\\", "a\\"},
      {"\\\\$1", "\\12"},
      {"[$1]$", "[12]$"},
      {"", ""},
      // Numbers of any length name no group from 15 up: no wrap-around to
      // a real group (2^32 + 1 and 2^31 + 1 would wrap to 1 and below 0).
      {"[$4294967297]", "[]"},
      {"[${4294967297}]", "[]"},
      {"[$2147483649]", "[]"},
      {"[$000000000000000000001]", "[12]"},
      {"[$99999999999999999999999999]", "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(U8(r.Substitute(U16(c.tmpl))), c.expected) << c.tmpl;
  }
}

// The failed Exec replaces the match made by SetUp, so no old group text shows through; the
// literal parts of the template are still copied.
TEST_F(SubstituteTest, AfterAFailedSearchReferencesAreEmpty) {
  EXPECT_FALSE(r.Exec(u"no digits"));
  EXPECT_EQ(U8(r.Substitute(u"[$0|$1]")), "[|]");
}

// The second object has neither expression nor input and reports the missing expression, so that
// error takes precedence.
TEST(SubstituteErrorsTest, NeedsAnInputAndAnExpression) {
  TRegExpr r;
  r.SetExpression(u"a");
  try {
    r.Substitute(u"$0");
    FAIL() << "no error";
  } catch (const ERegExpr& e) {
    EXPECT_EQ(e.ErrorCode, kErrNoInput);
  }
  TRegExpr none;
  try {
    none.Substitute(u"$0");
    FAIL() << "no error";
  } catch (const ERegExpr& e) {
    EXPECT_EQ(e.ErrorCode, kErrNoExpression);
  }
}

// Takes the input as a std::u16string rather than a pointer, so that it can carry a U+0000.
std::vector<std::string> SplitOf(const char* expr, const std::u16string& input) {
  TRegExpr r;
  r.SetExpression(U16(expr));
  std::vector<std::u16string> pieces;
  r.Split(input, pieces);
  std::vector<std::string> out;
  for (const auto& p : pieces) out.push_back(U8(p));
  return out;
}

TEST(SplitTest, PiecesBetweenMatches) {
  using V = std::vector<std::string>;
  // Three separators give four pieces, the third being the empty text between the adjacent commas.
  EXPECT_EQ(SplitOf(",", u"a,b,,c"), (V{"a", "b", "", "c"}));
  EXPECT_EQ(SplitOf(",", u",a,"), (V{"", "a", ""}));
  EXPECT_EQ(SplitOf(",", u"abc"), (V{"abc"}));
  EXPECT_EQ(SplitOf(",", u""), (V{""}));
  // "x*" matches empty at all four positions of "abc", including its end, which gives five pieces.
  EXPECT_EQ(SplitOf("x*", u"abc"), (V{"", "a", "b", "c", ""}));
  EXPECT_EQ(SplitOf("\\s+", u"a  b\tc"), (V{"a", "b", "c"}));
  // The text after a U+0000 is not searched but lands in the last piece.
  EXPECT_EQ(SplitOf(",", std::u16string(u"a,b\0,c", 6)), (V{"a", "b\\0,c"}));
}

TEST(SplitTest, AppendsAndLeavesNoMatch) {
  TRegExpr r;
  r.SetExpression(u",");
  std::vector<std::u16string> pieces{u"kept"};
  r.Split(u"a,b", pieces);
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"kept", u"a", u"b"}));
  EXPECT_EQ(r.InputString(), u"a,b");
  // The input stays readable after Split, but the positions of the last separator found do not.
  EXPECT_EQ(r.MatchStart(0), -1);
}

// `substitute` decides whether `with` is expanded as a template or inserted literally.
std::string ReplaceOf(const char* expr, const char* input, const char* with, bool substitute) {
  TRegExpr r;
  r.SetExpression(U16(expr));
  return U8(r.Replace(U16(input), U16(with), substitute));
}

TEST(ReplaceTest, EveryMatchReplaced) {
  EXPECT_EQ(ReplaceOf("x*", "abc", "-", false), "-a-b-c-");
  // The matches are empty before "b", then "aaa", then empty before "c" and at the end; the second
  // and third are adjacent, hence "--".
  EXPECT_EQ(ReplaceOf("a*", "baaac", "-", false), "-b--c-");
  EXPECT_EQ(ReplaceOf("\\d+", "a1b22c", "#", false), "a#b#c");
  EXPECT_EQ(ReplaceOf("(\\w+) (\\w+)", "ab cd", "$2, $1", true), "cd, ab");
  EXPECT_EQ(ReplaceOf("(\\w+) (\\w+)", "ab cd", "$2, $1", false), "$2, $1");
  EXPECT_EQ(ReplaceOf("z", "abc", "-", false), "abc");
  // The second match goes through "b", so group 1 is empty again instead of keeping "a" from the
  // first match.
  EXPECT_EQ(ReplaceOf("(a)|b", "ab", "[$1]", true), "[a][]");
}

TEST(ReplaceTest, TextAfterNulCopiedUnchanged) {
  TRegExpr r;
  r.SetExpression(u"b");
  // The explicit length 4 is needed because construction from a pointer alone would stop at the
  // U+0000.
  EXPECT_EQ(r.Replace(std::u16string(u"ab\0b", 4), u"X", false), std::u16string(u"aX\0b", 4));
}

TEST(ReplaceExTest, FunctionSeesEachMatch) {
  TRegExpr r;
  r.SetExpression(u"\\d");
  EXPECT_EQ(U8(r.ReplaceEx(u"a1b2", [](TRegExpr& re) { return u"[" + re.MatchText(0) + u"]"; })), "a[1]b[2]");
  r.SetExpression(u"(\\w)(\\d)");
  EXPECT_EQ(U8(r.ReplaceEx(u"x1 y2", [](TRegExpr& re) { return re.Substitute(u"$2$1"); })), "1x 2y");
}

TEST(ReplaceExTest, ExceptionOfTheFunctionPassesThrough) {
  TRegExpr r;
  r.SetExpression(u"b");
  // The lambda only throws, so without the stated return type it would be deduced as returning
  // void.
  EXPECT_THROW(r.ReplaceEx(u"abc", [](TRegExpr&) -> std::u16string { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

// A function that searches on the same object does not change where the
// replacement goes on, nor which text it copies.
TEST(ReplaceExTest, SearchesInsideTheFunctionDoNotDerailTheLoop) {
  const struct {
    const char* name;
    std::function<void(TRegExpr&)> search;
  } functions[] = {
      {"search from the start again", [](TRegExpr& re) { re.ExecPos(1); }},
      {"skip to the next match", [](TRegExpr& re) { re.ExecNext(); }},
      {"search another input", [](TRegExpr& re) { re.Exec(u"zz 7 zzzzzzzzzzzzzzzzzzzzz 8"); }},
      {"search another input of the same length", [](TRegExpr& re) { re.Exec(u"9a9b9"); }},
      {"search that finds nothing", [](TRegExpr& re) { re.Exec(u"none"); }},
      {"new input without a search", [](TRegExpr& re) { re.SetInputString(u""); }},
      {"search beyond the end", [](TRegExpr& re) { re.ExecPos(100); }},
  };
  for (const auto& f : functions) {
    TRegExpr r;
    r.SetExpression(u"\\d");
    const std::u16string result = r.ReplaceEx(u"a1b2c", [&](TRegExpr& re) {
      // Copied before f.search runs, because that search can overwrite the current match.
      const std::u16string text = re.MatchText(0);
      f.search(re);
      return u"<" + text + u">";
    });
    EXPECT_EQ(U8(result), "a<1>b<2>c") << f.name;
    EXPECT_EQ(r.InputString(), u"a1b2c") << f.name;
  }
}

// "1" is found by "\\d"; from then on "[ab]" finds "a" and "b", so "2" and "3" are copied
// unchanged.
TEST(ReplaceExTest, ChangedExpressionAppliesToLaterSearches) {
  TRegExpr r;
  r.SetExpression(u"\\d");
  const std::u16string result = r.ReplaceEx(u"1a2b3", [](TRegExpr& re) {
    re.SetExpression(u"[ab]");
    return u"_";
  });
  EXPECT_EQ(U8(result), "__2_3");
}

}  // namespace
}  // namespace regexpr
