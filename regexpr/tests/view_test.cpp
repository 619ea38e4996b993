// ExecView: the search of a caller's buffer in place. Every buffer here is
// a vector of exactly the text's size, so that a read past its end is an
// error under the address sanitizer (the copying Exec always has a
// terminator behind the text; a caller's buffer has nothing).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::AllResults;
using testing::ExpressionGenerator;
using testing::Printable;
using testing::Random;
using testing::Subject;

std::vector<char16_t> Buffer(const std::string& s) {
  return std::vector<char16_t>(s.begin(), s.end());
}

// The Exec/ExecNext loop's results, as AllResults reports them, with the
// first search made by ExecView on `buffer`.
std::string ViewResults(const std::string& expr, const std::vector<char16_t>& buffer,
                        const std::string& modifiers) {
  TRegExpr r;
  r.SetModifierStr(std::u16string(modifiers.begin(), modifiers.end()));
  r.SetExpression(std::u16string(expr.begin(), expr.end()));
  try {
    r.Compile();
  } catch (const ERegExpr&) {
    return "refused";
  }
  std::string out;
  try {
    for (bool found = r.ExecView(std::u16string_view(buffer.data(), buffer.size())); found;
         found = r.ExecNext()) {
      out += "[";
      for (int32_t n = 0; n < NSUBEXP; ++n) {
        if (n > 0) out += ' ';
        const int32_t start = r.MatchStart(n);
        out += start < 0 ? "-" : testing::Span(start - 1, start - 1 + r.MatchLength(n));
      }
      out += "] ";
    }
  } catch (const ERegExpr& e) {
    out += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

TEST(ViewTest, SameResultsAsTheCopyingSearchOnGeneratedCases) {
  static const char* const kModifiers[] = {"", "i", "m", "-s", "-g", "im-s"};
  Random random(20261216);
  int compared = 0, differences = 0;
  for (int e = 0; e < 1500; ++e) {
    ExpressionGenerator generator(random, random.OneIn(3));
    const std::string expr = generator.Next();
    const std::string modifiers = random.Pick(kModifiers);
    for (int i = 0; i < 4; ++i) {
      const std::string subject = Subject(random, 14);
      const std::string copied = AllResults(expr, subject, modifiers, [](MatcherOptions&) {});
      if (copied == "refused") break;
      ++compared;
      const std::string viewed = ViewResults(expr, Buffer(subject), modifiers);
      if (copied != viewed && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  Exec: " << copied << "\n  ExecView: " << viewed;
      }
    }
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(compared, 2500);
}

// Patterns whose last test looks at the unit after the text: a literal
// running off the end, a repeat's look-ahead and follow set, the must-have
// literal, anchors and word boundaries at the end.
TEST(ViewTest, NothingIsReadPastTheBuffer) {
  struct Case {
    const char* expr;
    const char* text;
    const char* expected;  // AllResults of the copying search
  } cases[] = {
      {"abc", "xxab", ""},
      {"a+b", "aaa", ""},
      {"a*b|c", "aac", "[2,3 - - - - - - - - - - - - - -] "},
      {"[ab]*@", "abab", ""},
      {"x(a|b)*c", "xabab", ""},
      {"\\w+\\b", "ab", "[0,2 - - - - - - - - - - - - - -] "},
      {"a$", "a", "[0,1 - - - - - - - - - - - - - -] "},
      {"a.*?cd", "abcdc", "[0,4 - - - - - - - - - - - - - -] "},
      {"(ab)\\1", "abab", "[0,4 0,2 - - - - - - - - - - - - -] "},
      {"q\\d*xyz", "q12xy", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AllResults(c.expr, c.text, "", [](MatcherOptions&) {}), c.expected) << c.expr;
    EXPECT_EQ(ViewResults(c.expr, Buffer(c.text), ""), c.expected) << c.expr;
  }
}

TEST(ViewTest, TheObjectReadsTheCallersBufferUntilTheNextInput) {
  TRegExpr r;
  r.SetExpression(u"(\\w+)@(\\w+)");
  std::vector<char16_t> buffer = Buffer("to ann@host, bob@home");
  ASSERT_TRUE(r.ExecView(std::u16string_view(buffer.data(), buffer.size())));
  EXPECT_EQ(r.MatchText(0), u"ann@host");
  EXPECT_EQ(r.InputString(), u"to ann@host, bob@home");
  EXPECT_EQ(r.Substitute(u"$2:$1"), u"host:ann");
  ASSERT_TRUE(r.ExecNext());
  EXPECT_EQ(r.MatchStart(0), 14);
  EXPECT_EQ(r.MatchText(1), u"bob");
  ASSERT_TRUE(r.ExecPos(5));
  EXPECT_EQ(r.MatchText(0), u"nn@host");

  // Assigning an input goes back to the object's own copy.
  r.SetInputString(u"x@y");
  buffer.assign(buffer.size(), u'#');
  ASSERT_TRUE(r.ExecPos(1));
  EXPECT_EQ(r.MatchText(0), u"x@y");
  EXPECT_EQ(r.InputString(), u"x@y");
}

TEST(ViewTest, AZeroUnitEndsTheTextAndAnEmptyViewIsAnInput) {
  TRegExpr r;
  r.SetExpression(u"b*$");
  const std::u16string withZero(u"ab\0bb", 5);
  ASSERT_TRUE(r.ExecView(withZero));
  EXPECT_EQ(r.MatchStart(0), 2);
  EXPECT_EQ(r.MatchLength(0), 1);
  EXPECT_EQ(r.InputString(), u"ab");

  ASSERT_TRUE(r.ExecView(std::u16string_view()));
  EXPECT_EQ(r.MatchStart(0), 1);
  EXPECT_EQ(r.MatchLength(0), 0);
  EXPECT_EQ(r.InputString(), u"");
  EXPECT_EQ(r.SubExprMatchCount(), 0);
}

// A replacement function that searches another buffer in place must not
// leave the object reading that buffer after it returns.
TEST(ViewTest, ReplaceExKeepsItsOwnInputWhenTheFunctionSearchesABuffer) {
  TRegExpr r;
  r.SetExpression(u"\\d");
  std::u16string result;
  {
    const std::u16string text = u"a1b2c3";
    result = r.ReplaceEx(text, [](TRegExpr& re) {
      std::vector<char16_t> other = Buffer("a1b2c3");
      const std::u16string found = re.MatchText(0);
      re.ExecView(std::u16string_view(other.data(), other.size()));
      return u"<" + found + u">";
    });
  }
  EXPECT_EQ(result, u"a<1>b<2>c<3>");
}

}  // namespace
}  // namespace regexpr
