// The program's text form (Dump), the opcode texts, and the text-buffer
// helpers of the program format.
#include <gtest/gtest.h>

#include <string>

#include "Program.h"
#include "RegExpr.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::DumpOf;
using testing::Lines;
using testing::U8;

// Pins the printed form of compiled programs as exact text, then the helpers that form rests on.
// The first tests compile an expression through DumpOf and compare the node lines and the closing
// hint line, so a change in node sizes, next offsets or spacing shows up here. The later ones call
// the opcode, node and buffer helpers directly on hand-built data. Each test stands alone and
// shares no state.
TEST(DumpTest, WorkedExamples) {
  // A node head takes three units, the opcode and a two-unit offset, and EXACTLY adds its text and
  // a terminator: 4 + 3 + 2 + 1 = 10.
  EXPECT_EQ(DumpOf("ab"), Lines({" 1:BRANCH (10) ", " 4:EXACTLY (10) ab", "10:END (0)", "start a"}));
  // A node whose next offset is 0 prints " (0)" with no blank after it.
  EXPECT_EQ(DumpOf("a*"), Lines({" 1:BRANCH (12) ", " 4:STAR (12) ", " 7:EXACTLY (0)a", "12:END (0)", ""}));
  // The LOOP node takes nine units, 22 to 30, and its body offset of -15 leads back to OPEN at 7,
  // past the LOOPENTRY.
  EXPECT_EQ(DumpOf("(ab){2,3}"), Lines({" 1:BRANCH (31) ", " 4:LOOPENTRY (22) ", " 7:OPEN[1] (10) ",
                                        "10:BRANCH (19) ", "13:EXACTLY (19) ab", "19:CLOSE[1] (22) ",
                                        "22:LOOP (31)  -> (7) {2,3}", "31:END (0)", ""}));
}

TEST(DumpTest, FourteenGroupsUseTheLastOpenAndCloseCodes) {
  // Each "(a)" compiles to 14 units, so OPEN[8] stands at 4 + 7 * 14 = 102.
  std::string expr;
  for (int i = 0; i < 14; ++i) expr += "(a)";
  const std::string dump = DumpOf(expr);
  EXPECT_NE(dump.find(":OPEN[14] ("), std::string::npos);
  EXPECT_NE(dump.find(":CLOSE[14] ("), std::string::npos);
  // Indices from 100 on take their full width.
  EXPECT_NE(dump.find("\r\n102:OPEN[8] (105) "), std::string::npos);
  // The hint line is written even when empty, so the text ends in two line ends.
  EXPECT_EQ(dump.substr(dump.size() - 4), "\r\n\r\n");
}

TEST(DumpTest, HintLineFormats) {
  EXPECT_EQ(DumpOf("^a"),
            Lines({" 1:BRANCH (12) ", " 4:BOL (7) ", " 7:EXACTLY (12) a", "12:END (0)", "anchored "}));
  EXPECT_EQ(DumpOf("a*bc"), Lines({" 1:BRANCH (18) ", " 4:STAR (12) ", " 7:EXACTLY (0)a",
                                   "12:EXACTLY (18) bc", "18:END (0)", "must have bc"}));
}

TEST(DumpTest, NoProgramWithoutExpression) {
  TRegExpr r;
  try {
    r.Dump();
    FAIL() << "Dump without an expression must raise";
  } catch (const ERegExpr& e) {
    EXPECT_EQ(e.ErrorCode, kErrNoExpression);
  }
}

TEST(DumpTest, OpcodeNames) {
  // The empty names mark codes outside the known ranges: OPEN[n] is 39 + n and CLOSE[n] is 54 + n,
  // each for n from 1 to 14.
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "END"},
      {1, "BOL"},
      {2, "EOL"},
      {3, "ANY"},
      {4, "ANYOF"},
      {5, "ANYBUT"},
      {6, "BRANCH"},
      {7, "BACK"},
      {8, "EXACTLY"},
      {9, "NOTHING"},
      {10, "STAR"},
      {11, "PLUS"},
      {12, "ANYDIGIT"},
      {13, "NOTDIGIT"},
      {14, "ANYLETTER"},
      {15, "NOTLETTER"},
      {16, "ANYSPACE"},
      {17, "NOTSPACE"},
      {18, "BRACES"},
      {19, "COMMENT"},
      {20, "EXACTLY/CI"},
      {21, "ANYOF/CI"},
      {22, "ANYBUT/CI"},
      {23, "LOOPENTRY"},
      {24, "LOOP"},
      {25, "ANYOFTINYSET"},
      {26, "ANYBUTTINYSET"},
      {27, ""},
      {28, "BSUBEXP"},
      {29, "BSUBEXP/CI"},
      {30, "STARNG"},
      {31, "PLUSNG"},
      {32, "BRACESNG"},
      {33, "LOOPNG"},
      {34, "BOLML"},
      {35, "EOLML"},
      {36, "ANYML"},
      {37, "BOUND"},
      {38, "NOTBOUND"},
      {39, ""},
      {40, "OPEN[1]"},
      {53, "OPEN[14]"},
      {54, ""},
      {55, "CLOSE[1]"},
      {68, "CLOSE[14]"},
      {69, ""},
      {216, ""},
      {0xFFFF, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(OpcodeName(static_cast<char16_t>(c.code))), c.name) << c.code;
}

TEST(DumpTest, NodeFieldHelpers) {
  // Nine units: the opcode, then next offset, minimum, maximum and body offset at two units each.
  char16_t node[9] = {LOOP, 0, 0, 0, 0, 0, 0, 0, 0};
  WriteInt32(node + 1, -24);
  WriteInt32(node + 3, 2);
  WriteInt32(node + 5, kMaxCount);
  WriteInt32(node + 7, -15);
  EXPECT_EQ(NodeNextOffset(node), -24);
  // -24 is 0xFFFFFFE8 as 32 bits.
  EXPECT_EQ(node[1], 0xFFE8);  // low half first
  EXPECT_EQ(node[2], 0xFFFF);
  EXPECT_EQ(BracesMin(node), 2);
  EXPECT_EQ(BracesMax(node), kMaxCount);
  EXPECT_EQ(LoopBodyOffset(node), -15);
}

TEST(DumpTest, BufferHelpers) {
  EXPECT_EQ(BufferLength(u""), 0);
  EXPECT_EQ(BufferLength(u"abc"), 3);
  EXPECT_EQ(BufferLength(u"ab\0c"), 2);

  // A shorter text sorts first because its terminator is compared as a unit, and two texts ending
  // together are equal whatever n is left.
  const struct {
    const char16_t* a;
    const char16_t* b;
    int32_t n;
    int32_t expected;
  } compares[] = {
      {u"abc", u"abd", 3, -1}, {u"abd", u"abc", 3, 1}, {u"abc", u"abd", 2, 0},
      {u"ab", u"abc", 3, -1},  {u"abc", u"ab", 3, 1},  {u"ab", u"abc", 2, 0},
      {u"", u"", 5, 0},        {u"a", u"b", 0, 0},     {u"\uFFFF", u"a", 1, 1},
  };
  for (const auto& c : compares) {
    EXPECT_EQ(ComparePrefix(c.a, c.b, c.n), c.expected) << U8(c.a) << " / " << U8(c.b) << " / " << c.n;
  }

  const char16_t* text = u"abcb";
  EXPECT_EQ(ScanChar(text, u'b'), text + 1);
  EXPECT_EQ(ScanChar(text + 2, u'b'), text + 3);
  EXPECT_EQ(ScanChar(text, u'z'), nullptr);
  // The terminator itself is not found, unlike with strchr.
  EXPECT_EQ(ScanChar(text, u'\0'), nullptr);
}

}  // namespace
}  // namespace regexpr
