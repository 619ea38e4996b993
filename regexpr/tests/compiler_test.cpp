// The compiler: every compile error with its position, the node shape of
// each construct (seen through Dump), the search hints, and the agreement of
// the sizing and emitting passes over many generated expressions.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "ExpressionGenerator.h"
#include "RegExpr.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::CompileFailure;
using testing::DumpOf;
using testing::Failure;
using testing::U16;
using testing::U8;

// Dumps are written one line per '|' so that a table row stays on one line:
// "a|b" means "a\r\nb\r\n"; a trailing "|" is the empty hint line.
std::string Bars(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '|') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

struct ErrorCase {
  const char* expr;
  const char* modifiers;
  int32_t code;
  int32_t pos;
};

TEST(CompilerTest, ErrorsWithTheirPositions) {
  const std::string fifteenGroups = "()()()()()()()()()()()()()()()";
  const ErrorCase cases[] = {
      {fifteenGroups.c_str(), "", kErrTooManyGroups, 29},  // one past the 15th '('
      {"((((((((((((((()))))))))))))))", "", kErrTooManyGroups, 15},
      {"(ab", "", kErrGroupNotClosed, 3},
      {"((a)", "", kErrGroupNotClosed, 4},
      {"ab)", "", kErrGroupNotOpened, 2},
      {"a|)", "", kErrGroupNotOpened, 2},
      {"(a*)*", "", kErrEmptyRepeatOperand, 4},
      {"(a?)+", "", kErrEmptyRepeatOperand, 4},
      {"(a{0})*", "", kErrEmptyRepeatOperand, 6},  // {0} reports no flags, like '?'
      {"(a{0,0}){2}", "", kErrEmptyRepeatOperand, 8},
      {"^*", "", kErrEmptyRepeatOperand, 1},
      {"^{2}", "", kErrEmptyRepeatOperand, 1},
      {"^{x}", "", kErrEmptyRepeatOperand, 1},  // the width check comes before the brace is read
      {"\\b+", "", kErrEmptyRepeatOperand, 2},
      {"(?#c)*", "", kErrEmptyRepeatOperand, 5},
      {"a +", "x", kErrEmptyRepeatOperand, 2},
      {"a**", "", kErrNestedQuantifier, 2},
      {"a*{2}", "", kErrNestedQuantifier, 2},
      {"a*{x", "", kErrNestedQuantifier, 2},
      {"a???", "", kErrNestedQuantifier, 3},
      {"a{2}*", "", kErrNestedQuantifier, 4},
      {"a{2}?+", "", kErrNestedQuantifier, 5},
      {"(ab)*?*", "", kErrNestedQuantifier, 6},
      {"\\xG1", "", kErrBadHexDigit, 2},
      {"\\x4G", "", kErrBadHexDigit, 3},
      {"\\x{4G}", "", kErrBadHexDigit, 4},
      {"[\\xZ0]", "", kErrBadHexDigit, 3},
      {"[z-a]", "", kErrBadClassRange, 3},
      {"[b-\\x41]", "", kErrBadClassRange, 6},
      {"[\xD0\xB0-\xD0\xAF]", "-r", kErrBadClassRange, 3},  // [а-Я] without modifier r
      {"[a\\", "", kErrClassTrailingEscape, 3},
      {"\\x", "", kErrNoHexCode, 2},
      {"\\x4", "", kErrNoHexCode, 3},
      {"\\x{41", "", kErrNoHexCode, 5},
      {"[\\x", "", kErrNoHexCode, 3},
      {"\\x{10041}", "", kErrHexCodeTooBig, 7},
      {"\\x{FFFFF}", "", kErrHexCodeTooBig, 7},
      {"[]", "", kErrClassNotClosed, 2},
      {"[abc", "", kErrClassNotClosed, 4},
      {"[^", "", kErrClassNotClosed, 2},
      {"*a", "", kErrQuantifierAlone, 1},
      {"a|+b", "", kErrQuantifierAlone, 3},
      {"(*)", "", kErrQuantifierAlone, 2},
      {"??", "", kErrQuantifierAlone, 1},
      {"a\\", "", kErrTrailingEscape, 2},
      {"a{123456789}", "", kErrCountTooBig, 11},
      {"a{1,123456789}", "", kErrCountTooBig, 13},
      {"a{3,2}", "", kErrMinAboveMax, 5},
      {"(?#abc", "", kErrCommentNotClosed, 6},
      {"(?:a)", "", kErrBadModifierGroup, 4},
      {"(?i", "", kErrBadModifierGroup, 3},
      {"(?q)", "", kErrBadModifierGroup, 3},
      {"(?i m)", "", kErrBadModifierGroup, 5},
  };
  for (const ErrorCase& c : cases) {
    const Failure f = CompileFailure(c.expr, c.modifiers);
    EXPECT_EQ(f.code, c.code) << c.expr;
    EXPECT_EQ(f.pos, c.pos) << c.expr;
    if (f.code != 0) {
      EXPECT_EQ(f.message.substr(f.message.rfind(" (pos ")), " (pos " + std::to_string(c.pos) + ")")
          << c.expr;
    }
  }
}

TEST(CompilerTest, AcceptedEdgeCases) {
  for (const char* expr : {"(((((((((((((())))))))))))))",
                           "()()()()()()()()()()()()()()",
                           "(a?)?",
                           "(a{0,3})*",
                           "\\x{00001234}",
                           "a{99999999}",
                           "a{0,99999999}",
                           "(?)",
                           "(?iI-mM)",
                           "|",
                           "a||b",
                           "()",
                           "[\\]]",
                           "[\\\\]",
                           "\\12",
                           "a{,5}",
                           "{",
                           "}",
                           "]",
                           "a{2,x}"}) {
    EXPECT_EQ(CompileFailure(expr).code, 0) << expr;
  }
}

struct ShapeCase {
  const char* expr;
  const char* modifiers;
  const char* dump;  // lines separated by '|'
};

TEST(CompilerTest, NodeShapes) {
  const ShapeCase cases[] = {
      // Levels and alternatives.
      {"()", "",
       " 1:BRANCH (16) | 4:OPEN[1] (7) | 7:BRANCH (13) |10:NOTHING (13) |13:CLOSE[1] (16) |16:END (0)||"},
      {"a|b", "", " 1:BRANCH (9) | 4:EXACTLY (17) a| 9:BRANCH (17) |12:EXACTLY (17) b|17:END (0)||"},
      {"a|", "", " 1:BRANCH (9) | 4:EXACTLY (15) a| 9:BRANCH (15) |12:NOTHING (15) |15:END (0)||"},
      // Simple repeats and counts.
      {"a+", "", " 1:BRANCH (12) | 4:PLUS (12) | 7:EXACTLY (0)a|12:END (0)||"},
      {"a*?", "", " 1:BRANCH (12) | 4:STARNG (12) | 7:EXACTLY (0)a|12:END (0)||"},
      {"a+?", "", " 1:BRANCH (12) | 4:PLUSNG (12) | 7:EXACTLY (0)a|12:END (0)||"},
      {"a*", "-g", " 1:BRANCH (12) | 4:STARNG (12) | 7:EXACTLY (0)a|12:END (0)||"},
      {"a*?", "-g", " 1:BRANCH (12) | 4:STARNG (12) | 7:EXACTLY (0)a|12:END (0)||"},
      {"a??", "", " 1:BRANCH (16) | 4:BRACESNG (16) {0,1}|11:EXACTLY (0)a|16:END (0)||"},
      {"a{3}", "", " 1:BRANCH (16) | 4:BRACES (16) {3,3}|11:EXACTLY (0)a|16:END (0)||"},
      {"a{3,}", "", " 1:BRANCH (16) | 4:BRACES (16) {3,2147483646}|11:EXACTLY (0)a|16:END (0)||"},
      {"a{3}?", "", " 1:BRANCH (16) | 4:BRACESNG (16) {3,3}|11:EXACTLY (0)a|16:END (0)||"},
      {"a{0}", "", " 1:BRANCH (16) | 4:BRACES (16) {0,0}|11:EXACTLY (0)a|16:END (0)||"},
      {"ab*", "", " 1:BRANCH (17) | 4:EXACTLY (9) a| 9:STAR (17) |12:EXACTLY (0)b|17:END (0)|start a|"},
      {"ab+c", "",
       " 1:BRANCH (22) | 4:EXACTLY (9) a| 9:PLUS (17) |12:EXACTLY (0)b|17:EXACTLY (22) c|22:END (0)|start "
       "a|"},
      // Greedy '?' uses branches whether or not the term is simple.
      {"a?", "",
       " 1:BRANCH (18) | 4:BRANCH (12) | 7:EXACTLY (15) a|12:BRANCH (15) |15:NOTHING (18) |18:END (0)||"},
      // Complex terms.
      {"(ab)*", "",
       " 1:BRANCH (31) | 4:BRANCH (25) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] (22) "
       "|22:BACK (4) |25:BRANCH (28) |28:NOTHING (31) |31:END (0)||"},
      {"(ab)+", "",
       " 1:BRANCH (31) | 4:OPEN[1] (7) | 7:BRANCH (16) |10:EXACTLY (16) ab|16:CLOSE[1] (19) |19:BRANCH (25) "
       "|22:BACK (4) |25:BRANCH (28) |28:NOTHING (31) |31:END (0)||"},
      {"(ab)?", "",
       " 1:BRANCH (28) | 4:BRANCH (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] (25) "
       "|22:BRANCH (25) |25:NOTHING (28) |28:END (0)||"},
      {"(ab)*?", "",
       " 1:BRANCH (31) | 4:LOOPENTRY (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] "
       "(22) "
       "|22:LOOPNG (31)  -> (7) {0,2147483646}|31:END (0)||"},
      {"(ab)+?", "",
       " 1:BRANCH (31) | 4:LOOPENTRY (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] "
       "(22) "
       "|22:LOOPNG (31)  -> (7) {1,2147483646}|31:END (0)||"},
      {"(ab)??", "",
       " 1:BRANCH (31) | 4:LOOPENTRY (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] "
       "(22) "
       "|22:LOOPNG (31)  -> (7) {0,1}|31:END (0)||"},
      {"(ab)*", "-g",
       " 1:BRANCH (31) | 4:LOOPENTRY (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] "
       "(22) "
       "|22:LOOPNG (31)  -> (7) {0,2147483646}|31:END (0)||"},
      {"(ab){0,3}", "",
       " 1:BRANCH (31) | 4:LOOPENTRY (22) | 7:OPEN[1] (10) |10:BRANCH (19) |13:EXACTLY (19) ab|19:CLOSE[1] "
       "(22) "
       "|22:LOOP (31)  -> (7) {0,3}|31:END (0)||"},
      {"(a{0,3})*", "",
       " 1:BRANCH (37) | 4:BRANCH (31) | 7:OPEN[1] (10) |10:BRANCH (25) |13:BRACES (25) {0,3}|20:EXACTLY (0)a"
       "|25:CLOSE[1] (28) |28:BACK (4) |31:BRANCH (34) |34:NOTHING (37) |37:END (0)||"},
      // The dot: only ANY is simple.
      {".*", "-s",
       " 1:BRANCH (19) | 4:BRANCH (13) | 7:ANYML (10) |10:BACK (4) |13:BRANCH (16) |16:NOTHING (19) |19:END "
       "(0)||"},
      {".*", "", " 1:BRANCH (10) | 4:STAR (10) | 7:ANY (0)|10:END (0)||"},
      // Back-references: one digit; simple, so STAR can repeat them.
      {"\\12", "", " 1:BRANCH (13) | 4:BSUBEXP (8)  \\1| 8:EXACTLY (13) 2|13:END (0)||"},
      {"(a)\\1*", "",
       " 1:BRANCH (25) | 4:OPEN[1] (7) | 7:BRANCH (15) |10:EXACTLY (15) a|15:CLOSE[1] (18) |18:STAR (25) "
       "|21:BSUBEXP (0) \\1|25:END (0)||"},
      {"(a)\\1", "i",
       " 1:BRANCH (22) | 4:OPEN[1] (7) | 7:BRANCH (15) |10:EXACTLY/CI (15) a|15:CLOSE[1] (18) "
       "|18:BSUBEXP/CI (22)  \\1|22:END (0)||"},
      // Anchors and escapes.
      {"^$", "", " 1:BRANCH (10) | 4:BOL (7) | 7:EOL (10) |10:END (0)|anchored |"},
      {"^$", "m", " 1:BRANCH (10) | 4:BOLML (7) | 7:EOLML (10) |10:END (0)||"},
      {"\\d\\D\\w\\W\\s\\S\\b\\B\\A\\Z", "",
       " 1:BRANCH (34) | 4:ANYDIGIT (7) | 7:NOTDIGIT (10) |10:ANYLETTER (13) |13:NOTLETTER (16) |16:ANYSPACE "
       "(19) "
       "|19:NOTSPACE (22) |22:BOUND (25) |25:NOTBOUND (28) |28:BOL (31) |31:EOL (34) |34:END (0)||"},
      {"\\x41\\x{41}\\x{0041}", "",
       " 1:BRANCH (19) | 4:EXACTLY (9) A| 9:EXACTLY (14) A|14:EXACTLY (19) A|19:END (0)|start A|"},
      {"\\t\\n\\.", "",
       " 1:BRANCH (19) | 4:EXACTLY (9) \t| 9:EXACTLY (14) \n|14:EXACTLY (19) .|19:END (0)|start \t|"},
      // Literal runs and braces that are not counts.
      {"a{,5}", "", " 1:BRANCH (17) | 4:EXACTLY (9) a| 9:EXACTLY (17) {,5}|17:END (0)|start a|"},
      {"a{2,x}", "", " 1:BRANCH (18) | 4:EXACTLY (9) a| 9:EXACTLY (18) {2,x}|18:END (0)|start a|"},
      {"{2}", "", " 1:BRANCH (11) | 4:EXACTLY (11) {2}|11:END (0)|start {|"},
      {"ab", "i", " 1:BRANCH (10) | 4:EXACTLY/CI (10) ab|10:END (0)||"},
      // Comments and modifier groups.
      {"a(?i)b", "",
       " 1:BRANCH (17) | 4:EXACTLY (9) a| 9:COMMENT (12) |12:EXACTLY/CI (17) b|17:END (0)|start a|"},
      {"((?i)a)b", "",
       " 1:BRANCH (26) | 4:OPEN[1] (7) | 7:BRANCH (18) |10:COMMENT (13) |13:EXACTLY/CI (18) a|18:CLOSE[1] "
       "(21) "
       "|21:EXACTLY (26) b|26:END (0)||"},
      {"(?i)a(?-i)b", "",
       " 1:BRANCH (20) | 4:COMMENT (7) | 7:EXACTLY/CI (12) a|12:COMMENT (15) |15:EXACTLY (20) b|20:END "
       "(0)||"},
      {"(?#abc)x", "", " 1:BRANCH (12) | 4:COMMENT (7) | 7:EXACTLY (12) x|12:END (0)||"},
      {"(?)", "", " 1:BRANCH (7) | 4:COMMENT (7) | 7:END (0)||"},
      {"a b", "x", " 1:BRANCH (10) | 4:EXACTLY (10) ab|10:END (0)|start a|"},
      {"a #c\nd", "x",
       " 1:BRANCH (17) | 4:EXACTLY (9) a| 9:COMMENT (12) |12:EXACTLY (17) d|17:END (0)|start a|"},
      {"[ ]", "x", " 1:BRANCH (9) | 4:ANYOF (9)  | 9:END (0)||"},
      // Classes, members in emission order.
      {"[]a]", "", " 1:BRANCH (10) | 4:ANYOF (10) ]a|10:END (0)||"},
      {"[^]a]", "", " 1:BRANCH (10) | 4:ANYBUT (10) ]a|10:END (0)||"},
      {"[a-]", "", " 1:BRANCH (10) | 4:ANYOF (10) a-|10:END (0)||"},
      {"[-a]", "", " 1:BRANCH (10) | 4:ANYOF (10) -a|10:END (0)||"},
      {"[a-e]", "", " 1:BRANCH (13) | 4:ANYOF (13) aebcd|13:END (0)||"},
      {"[a-c-e]", "", " 1:BRANCH (13) | 4:ANYOF (13) acb-e|13:END (0)||"},
      {"[a-\\d]", "", " 1:BRANCH (20) | 4:ANYOF (20) a-0123456789|20:END (0)||"},
      {"[\\D\\b\\]\\-]", "", " 1:BRANCH (12) | 4:ANYOF (12) Db]-|12:END (0)||"},
      {"[\\s]", "", " 1:BRANCH (13) | 4:ANYOF (13)  \t\n\r\f|13:END (0)||"},
      {"[a]", "i", " 1:BRANCH (9) | 4:ANYOF/CI (9) a| 9:END (0)||"},
      {"[^a]", "i", " 1:BRANCH (9) | 4:ANYBUT/CI (9) a| 9:END (0)||"},
      // U+0000 from an escape: left out of classes, an empty class as a literal.
      {"[\\x00a]", "", " 1:BRANCH (9) | 4:ANYOF (9) a| 9:END (0)||"},
      {"[^\\x00]", "", " 1:BRANCH (8) | 4:ANYBUT (8) | 8:END (0)||"},
      {"[\\x{}-\\x02]", "", " 1:BRANCH (10) | 4:ANYOF (10) \x02\x01|10:END (0)||"},
      {"a\\x{}b", "",
       " 1:BRANCH (18) | 4:EXACTLY (9) a| 9:ANYOF (13) |13:EXACTLY (18) b|18:END (0)|start a|"},
      {"\\x00", "i", " 1:BRANCH (8) | 4:ANYOF/CI (8) | 8:END (0)||"},
      {"\\x{0}*", "", " 1:BRANCH (11) | 4:STAR (11) | 7:ANYOF (0)|11:END (0)||"},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(DumpOf(c.expr, c.modifiers), Bars(c.dump)) << c.expr << " [" << c.modifiers << "]";
  }
}

// The class members of a one-class expression, read back from its dump.
std::u16string ClassMembers(const std::string& expr, const std::string& modifiers) {
  TRegExpr r;
  r.SetModifierStr(U16(modifiers));
  r.SetExpression(U16(expr));
  const std::u16string dump = r.Dump();
  const size_t start = dump.find(u") ", dump.find(u"ANYOF")) + 2;
  return dump.substr(start, dump.find(u'\r', start) - start);
}

TEST(CompilerTest, CyrillicRangesUnderModifierR) {
  std::u16string lower, upper;
  for (char16_t c = 0x0430; c <= 0x0435; ++c) lower += c;
  lower += char16_t{0x0451};
  for (char16_t c = 0x0436; c <= 0x044F; ++c) lower += c;
  for (char16_t c = 0x0410; c <= 0x0415; ++c) upper += c;
  upper += char16_t{0x0401};
  for (char16_t c = 0x0416; c <= 0x042F; ++c) upper += c;
  ASSERT_EQ(lower.size(), 33u);

  // The range start is a member of its own, then the whole alphabet.
  EXPECT_EQ(ClassMembers("[\xD0\xB0-\xD1\x8F]", "r"), u"\u0430" + lower);          // [а-я]
  EXPECT_EQ(ClassMembers("[\xD0\x90-\xD0\xAF]", "r"), u"\u0410" + upper);          // [А-Я]
  EXPECT_EQ(ClassMembers("[\xD0\xB0-\xD0\xAF]", "r"), u"\u0430" + lower + upper);  // [а-Я]
  // Without r the plain code range, which leaves out U+0451.
  std::u16string plain = u"\u0430\u044F";
  for (char16_t c = 0x0431; c < 0x044F; ++c) plain += c;
  EXPECT_EQ(ClassMembers("[\xD0\xB0-\xD1\x8F]", "-r"), plain);
}

TEST(CompilerTest, AnchorsStayPlainWithoutSeparators) {
  TRegExpr r;
  r.SetModifierM(true);
  r.SetLineSeparators(u"");
  r.SetLinePairedSeparator(u"");
  r.SetExpression(u"^$");
  EXPECT_EQ(U8(r.Dump()), Bars(" 1:BRANCH (10) | 4:BOL (7) | 7:EOL (10) |10:END (0)|anchored |"));
  r.SetLinePairedSeparator(u"\r\n");  // a paired separator alone is enough
  EXPECT_EQ(U8(r.Dump()), Bars(" 1:BRANCH (10) | 4:BOLML (7) | 7:EOLML (10) |10:END (0)||"));
}

TEST(CompilerTest, WordCharsAreCopiedIntoClassesWithoutNul) {
  TRegExpr r;
  r.SetWordChars(std::u16string(u"a\0b", 3));
  r.SetExpression(u"[\\w]");
  EXPECT_EQ(U8(r.Dump()), Bars(" 1:BRANCH (10) | 4:ANYOF (10) ab|10:END (0)||"));
}

// Fresh objects that compile the same text get the program of their own
// modifiers and word characters (a compilation is shared between objects),
// and a text that fails fails again.
TEST(CompilerTest, FreshObjectsCompileUnderTheirOwnSettings) {
  auto dump = [](const char16_t* word, const char16_t* modifiers) {
    TRegExpr r;
    if (word != nullptr) r.SetWordChars(word);
    r.SetModifierStr(modifiers);
    r.SetExpression(u"[\\w]x");
    return U8(r.Dump());
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(dump(u"ab", u""), Bars(" 1:BRANCH (15) | 4:ANYOF (10) ab|10:EXACTLY (15) x|15:END (0)||"));
    EXPECT_EQ(dump(u"ab", u"i"),
              Bars(" 1:BRANCH (15) | 4:ANYOF/CI (10) ab|10:EXACTLY/CI (15) x|15:END (0)||"));
    EXPECT_NE(dump(nullptr, u""), dump(u"ab", u""));
    const auto failure = CompileFailure("a(b", "");
    EXPECT_EQ(failure.code, CompileFailure("a(b", "").code);
    EXPECT_NE(failure.code, 0);
  }
}

// U+0000 from an escape never ends a literal or a class early, and a
// literal holding it matches nothing (the input holds no U+0000 before its
// end).
TEST(CompilerTest, NulEscapesMatchAsLiteralsThatNeverMatch) {
  const struct {
    const char* expr;
    const char* modifiers;
    const char16_t* input;
    bool matches;
    const char16_t* text;
  } cases[] = {
      {"[\\x00a]", "", u"xa", true, u"a"},  {"[\\x00a]", "i", u"xA", true, u"A"},
      {"[\\x00]", "", u"xa", false, u""},   {"[^\\x00]", "", u"b", true, u"b"},
      {"[^\\x00a]", "", u"ab", true, u"b"}, {"[\\x00-\\x02]", "", u"a\x01", true, u"\x01"},
      {"a\\x00", "", u"a", false, u""},     {"a\\x{}|b", "", u"ab", true, u"b"},
      {"\\x{0}", "i", u"a", false, u""},    {"\\x00*b", "", u"ab", true, u"b"},
      {"(\\x00)?c", "", u"c", true, u"c"},
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetModifierStr(U16(c.modifiers));
    r.SetExpression(U16(c.expr));
    EXPECT_EQ(r.Exec(c.input), c.matches) << c.expr;
    EXPECT_EQ(U8(r.MatchText(0)), U8(c.text)) << c.expr;
  }
}

struct HintCase {
  const char* expr;
  const char* modifiers;
  const char* hints;  // the dump's last line without CR LF
};

TEST(CompilerTest, SearchHints) {
  const HintCase cases[] = {
      {"ab", "", "start a"},
      {"^ab", "", "anchored "},
      {"\\Aab", "", "anchored "},
      {"^ab", "m", ""},  // BOLML does not anchor
      {"(?i)ab", "", ""},
      {"ab", "i", ""},
      {"[ab]c", "", ""},
      {".*foo", "", "must have foo"},
      {".*ab.*cd", "", "must have cd"},  // the later one on a tie
      {".*abc.*cd", "", "must have abc"},
      {"a*b(cd)*", "", "must have b"},  // not literals inside other nodes
      {".*(?i)foo", "", ""},
      {"a|b", "", ""},
      {".*a|.*b", "", ""},
      {"x.*yy", "", "start x"},  // the first piece is not a repetition
      {"(a)*bc", "", "must have bc"},
  };
  for (const HintCase& c : cases) {
    const std::string dump = DumpOf(c.expr, c.modifiers);
    const size_t end = dump.size() - 2;
    const size_t start = dump.rfind("\r\n", end - 1) + 2;
    EXPECT_EQ(dump.substr(start, end - start), c.hints) << c.expr;
  }
}

// --- The sizing pass counts exactly what the emitting pass writes ---
// CompileProgram refuses a disagreement with the internal error 114 (and the
// emitting primitives never write past the counted block), so every
// expression must compile or fail with a syntax error, and its dump must be
// a well-formed node list whose links all land on nodes.

// Checks that the dump lists nodes back to back from index 1 to one END, and
// that every next index and loop body index names a listed node.
void ExpectWellFormedDump(const std::string& dump, const std::string& expr) {
  std::set<int> starts;
  std::vector<int> targets;
  size_t pos = 0;
  bool sawEnd = false;
  while (!sawEnd) {
    const size_t eol = dump.find("\r\n", pos);
    ASSERT_NE(eol, std::string::npos) << expr;
    const std::string line = dump.substr(pos, eol - pos);
    pos = eol + 2;
    const int index = std::stoi(line.substr(0, line.find(':')));
    starts.insert(index);
    const size_t open = line.find(" (");
    ASSERT_NE(open, std::string::npos) << expr;
    const int next = std::stoi(line.substr(open + 2));
    if (next != 0) targets.push_back(next);
    const size_t loop = line.find(" -> (");
    if (loop != std::string::npos) {
      targets.push_back(std::stoi(line.substr(loop + 5)));
    }
    sawEnd = line.find(":END (0)") != std::string::npos;
  }
  EXPECT_EQ(*starts.begin(), 1) << expr;
  for (int t : targets) EXPECT_TRUE(starts.count(t)) << expr << ": link to " << t;
  // Only the hint line follows END.
  EXPECT_EQ(dump.find("\r\n", pos), dump.size() - 2) << expr;
}

TEST(CompilerTest, SizingAndEmittingPassesAgree) {
  const char* const modifierSets[] = {"", "i", "-g", "-s", "m", "x", "ix-gs", "-r"};
  // Everything the compiler reads, also what it refuses.
  testing::Random random(20240601);
  testing::ExpressionGenerator gen(random, testing::Dialect::EngineSyntax());
  int compiled = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string expr = gen.Next();
    const char* modifiers = modifierSets[i % 8];
    TRegExpr r;
    r.SetModifierStr(U16(modifiers));
    r.SetExpression(U16(expr));
    std::string dump;
    try {
      dump = U8(r.Dump());
    } catch (const ERegExpr& e) {
      EXPECT_NE(e.ErrorCode, kErrInternal) << expr << " [" << modifiers << "]";
      continue;
    }
    ++compiled;
    ExpectWellFormedDump(dump, expr);
    // A second compilation of the same text gives the same program.
    r.Compile();
    EXPECT_EQ(U8(r.Dump()), dump) << expr;
  }
  // The generator must exercise the emitting pass, not only syntax errors.
  EXPECT_GT(compiled, 1000);
}

}  // namespace
}  // namespace regexpr
