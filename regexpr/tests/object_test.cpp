// The expression object: defaults, properties, the program's validity rule,
// the error convention and the default case inversion.
#include <gtest/gtest.h>

#include "RegExpr.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::U16;
using testing::U8;

// Runs `f` and returns the ERegExpr it raises (code 0 when none).
template <typename F>
ERegExpr Raised(F f) {
  try {
    f();
  } catch (const ERegExpr& e) {
    return e;
  }
  return ERegExpr(u"", 0, 0);
}

TEST(ObjectTest, NewObjectTakesTheDefaults) {
  TRegExpr r;
  EXPECT_EQ(U8(r.ModifierStr()), "gsr-imx");
  EXPECT_FALSE(r.ModifierI());
  EXPECT_TRUE(r.ModifierR());
  EXPECT_TRUE(r.ModifierS());
  EXPECT_TRUE(r.ModifierG());
  EXPECT_FALSE(r.ModifierM());
  EXPECT_FALSE(r.ModifierX());
  EXPECT_EQ(r.SpaceChars(), u" \t\n\r\f");
  EXPECT_EQ(r.WordChars().size(), 63u);
  ASSERT_EQ(r.LineSeparators().size(), 7u);
  EXPECT_EQ(r.LineSeparators()[6], u'\0');
  EXPECT_EQ(r.LinePairedSeparator(), u"\r\n");
  EXPECT_EQ(r.SubExprMatchCount(), -1);
  EXPECT_EQ(r.CompilerErrorPos(), 0);
  EXPECT_EQ(r.Expression(), u"");
  EXPECT_EQ(r.InvertCase()(u'a'), u'A');

  const ERegExpr e = Raised([&] { r.InputString(); });
  EXPECT_EQ(e.ErrorCode, 1008);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(exec): GetInputString Without InputString");
  EXPECT_STREQ(e.what(), "TRegExpr(exec): GetInputString Without InputString");
}

TEST(ObjectTest, ConstructorReadsTheUnitDefaultsAtCreation) {
  DefaultModifierI = true;
  DefaultModifierG = false;
  DefaultWordChars = u"xyz";
  TRegExpr changed;
  DefaultModifierI = false;
  DefaultModifierG = true;
  DefaultWordChars = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  EXPECT_EQ(U8(changed.ModifierStr()), "sri-gmx");
  EXPECT_EQ(changed.WordChars(), u"xyz");

  DefaultLinePairedSeparator = u"aa";
  const ERegExpr e = Raised([] { TRegExpr bad; });
  DefaultLinePairedSeparator = u"\r\n";
  EXPECT_EQ(e.ErrorCode, 128);
}

TEST(ObjectTest, ModifierStrWritesAndReads) {
  struct Case {
    const char* assign;
    const char* expected;
  } cases[] = {
      {"i", "gsri-mx"},       {"-g", "sr-igmx"},    {"IRSGMX", "xmgsri"}, {"", "gsr-imx"},
      {"-irsgmx", "-irsgmx"}, {"iS-gx", "sri-gmx"}, {"x-x", "gsr-imx"},   {"--i", "gsr-imx"},
  };
  for (const Case& c : cases) {
    TRegExpr r;
    r.SetModifierStr(U16(c.assign));
    EXPECT_EQ(U8(r.ModifierStr()), c.expected) << c.assign;
  }
}

TEST(ObjectTest, BadModifierLetterRaises1013AndKeepsEarlierLetters) {
  TRegExpr r;
  const ERegExpr e = Raised([&] { r.SetModifierStr(u"iq"); });
  EXPECT_EQ(e.ErrorCode, 1013);
  EXPECT_EQ(U8(e.Message()), "Unknown error");
  EXPECT_EQ(e.CompilerErrorPos, 0);
  EXPECT_TRUE(r.ModifierI());
  EXPECT_EQ(r.LastError(), 1013);
  EXPECT_EQ(r.LastError(), 0);
  // White space is not a modifier letter either.
  EXPECT_EQ(Raised([&] { r.SetModifierStr(u"i m"); }).ErrorCode, 1013);
}

TEST(ObjectTest, LinePairedSeparatorAcceptsTwoDifferentUnitsOrNothing) {
  TRegExpr r;
  r.SetLinePairedSeparator(u"ab");
  EXPECT_EQ(r.LinePairedSeparator(), u"ab");
  for (const char16_t* bad : {u"aa", u"a", u"abc"}) {
    const ERegExpr e = Raised([&] { r.SetLinePairedSeparator(bad); });
    EXPECT_EQ(e.ErrorCode, 128);
    EXPECT_EQ(U8(e.Message()),
              "TRegExpr(comp): LinePairedSeparator must countain two different chars or no chars at all "
              "(pos 0)");
    EXPECT_EQ(r.LinePairedSeparator(), u"ab");
  }
  r.SetLinePairedSeparator(u"");
  EXPECT_EQ(r.LinePairedSeparator(), u"");
}

TEST(ObjectTest, CompileWithoutExpressionRaises1003) {
  TRegExpr r;
  const ERegExpr e = Raised([&] { r.Compile(); });
  EXPECT_EQ(e.ErrorCode, 1003);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(exec): Not Assigned Expression Property");
  EXPECT_EQ(r.LastError(), 1003);
  EXPECT_EQ(r.LastError(), 0);
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, 1003);
}

TEST(ObjectTest, CompileErrorCarriesItsPositionOnlyInTheException) {
  TRegExpr r;
  r.SetExpression(u"ab)");
  const ERegExpr e = Raised([&] { r.Compile(); });
  EXPECT_EQ(e.ErrorCode, 104);
  EXPECT_EQ(e.CompilerErrorPos, 2);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(comp): ParseReg Unmatched () (pos 2)");
  EXPECT_EQ(r.CompilerErrorPos(), 0);
  EXPECT_EQ(r.LastError(), 104);
  // The text stays stored; every later use compiles again and fails again.
  EXPECT_EQ(U8(r.Expression()), "ab)");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, 104);
  r.SetExpression(u"ab)");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, 104);
}

TEST(ObjectTest, TextsEndAtTheirFirstNul) {
  TRegExpr r;
  r.SetInputString(std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(r.InputString(), u"ab");
  EXPECT_EQ(r.SubExprMatchCount(), 0);
  r.SetExpression(std::u16string(u"x\0y", 3));
  EXPECT_EQ(r.Expression(), u"x");
  EXPECT_NE(U8(r.Dump()).find("EXACTLY (9) x\r\n"), std::string::npos);
}

TEST(ObjectTest, MatchAccessorsOutsideAMatchGiveEmptyAndMinusOne) {
  TRegExpr r;
  for (int32_t n : {-1, 0, 1, 14, 15, 100}) {
    EXPECT_EQ(r.MatchText(n), u"") << n;
    EXPECT_EQ(r.MatchStart(n), -1) << n;
    EXPECT_EQ(r.MatchLength(n), -1) << n;
  }
  r.SetInputString(u"abc");
  EXPECT_EQ(r.MatchStart(0), -1);
  EXPECT_EQ(r.MatchLength(0), -1);
}

TEST(ObjectTest, MatchAccessorsReadTheRegisters) {
  TRegExpr r;
  r.SetExpression(u"(a)(x)?(c)");
  ASSERT_TRUE(r.Exec(u"zac"));
  EXPECT_EQ(r.SubExprMatchCount(), 3);  // the highest set group, not a count
  EXPECT_EQ(r.MatchText(0), u"ac");
  EXPECT_EQ(r.MatchStart(0), 2);
  EXPECT_EQ(r.MatchLength(0), 2);
  EXPECT_EQ(r.MatchText(3), u"c");
  EXPECT_EQ(r.MatchStart(3), 3);
  for (int32_t n : {2, 4, 14, 15, -1}) {  // no part in the match, beyond the groups, out of range
    EXPECT_EQ(r.MatchText(n), u"") << n;
    EXPECT_EQ(r.MatchStart(n), -1) << n;
    EXPECT_EQ(r.MatchLength(n), -1) << n;
  }
  r.SetExpression(u"a");
  ASSERT_TRUE(r.Exec(u"a"));
  EXPECT_EQ(r.SubExprMatchCount(), 0);
  r.SetInputString(u"a");  // clears the registers
  EXPECT_EQ(r.MatchStart(0), -1);
}

TEST(ObjectTest, ExecAfterTheExpressionWasEmptiedRaises1003) {
  TRegExpr r;
  r.SetExpression(u"a");
  ASSERT_TRUE(r.Exec(u"a"));
  r.SetExpression(u"");
  EXPECT_EQ(Raised([&] { r.Exec(u"a"); }).ErrorCode, 1003);
}

// What the compiler copies from SpaceChars into a class stays in the program
// until the next compilation, so "[\s]" shows whether a use recompiled.
class RecompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    r.SetExpression(u"[\\s]");
    r.SetSpaceChars(u"1");
    ASSERT_EQ(MembersNow(), "1");
    r.SetSpaceChars(u"2");
  }
  // The class members in the current program.
  std::string MembersNow() {
    const std::string dump = U8(r.Dump());
    const size_t at = dump.find("ANYOF (");
    const size_t start = dump.find(") ", at) + 2;
    return dump.substr(start, dump.find('\r', start) - start);
  }
  bool Recompiled() { return MembersNow() == "2"; }
  TRegExpr r;
};

TEST_F(RecompileTest, SameSettingsReuseTheProgram) {
  r.SetSpaceChars(u"3");
  EXPECT_FALSE(Recompiled());
  r.SetExpression(u"[\\s]");  // the same, successfully compiled text
  EXPECT_FALSE(Recompiled());
  r.SetLineSeparators(r.LineSeparators());
  r.SetLinePairedSeparator(u"\r\n");
  EXPECT_FALSE(Recompiled());
}

TEST_F(RecompileTest, ModifierChangedAndBackDoesNotRecompile) {
  r.SetModifierM(true);
  r.SetModifierM(false);
  EXPECT_FALSE(Recompiled());
  r.SetModifierStr(u"m");
  EXPECT_TRUE(Recompiled());
}

TEST_F(RecompileTest, NewExpressionRecompiles) {
  r.SetExpression(u"[\\s]x");
  EXPECT_TRUE(Recompiled());
}

TEST_F(RecompileTest, LineSeparatorsChangeRecompiles) {
  r.SetLineSeparators(u"\n");
  EXPECT_TRUE(Recompiled());
}

TEST_F(RecompileTest, LinePairedSeparatorChangeRecompiles) {
  r.SetLinePairedSeparator(u"");
  EXPECT_TRUE(Recompiled());
}

TEST_F(RecompileTest, ExplicitCompileAlwaysRecompiles) {
  r.Compile();
  EXPECT_TRUE(Recompiled());
}

TEST(ObjectTest, EmptyExpressionDiscardsTheProgram) {
  TRegExpr r;
  r.SetExpression(u"a");
  r.Compile();
  r.SetExpression(u"");
  EXPECT_EQ(r.Expression(), u"");
  const ERegExpr e = Raised([&] { r.Dump(); });
  EXPECT_EQ(e.ErrorCode, 1003);
  // Also when the stored text already read as empty (it began with U+0000).
  r.SetExpression(std::u16string(u"\0a", 2));
  r.Compile();
  r.SetExpression(u"");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, 1003);
}

TEST(ObjectTest, EmptyInvertCaseFunctionSelectsTheDefault) {
  TRegExpr r;
  r.SetInvertCase(TRegExprInvertCaseFunction());
  ASSERT_TRUE(static_cast<bool>(r.InvertCase()));
  EXPECT_EQ(r.InvertCase()(u'q'), u'Q');
  r.SetInvertCase([](char16_t c) { return c == u'x' ? u'y' : c; });
  EXPECT_EQ(r.InvertCase()(u'x'), u'y');
}

TEST(ObjectTest, InvertCaseFunctionIsASimpleUnicodeMapping) {
  struct Case {
    char16_t in;
    char16_t out;
  } cases[] = {
      {u'a', u'A'},     {u'A', u'a'},     {u'1', u'1'},     {u'_', u'_'},     {0, 0},
      {0x00E9, 0x00C9}, {0x00C9, 0x00E9}, {0x00FF, 0x0178}, {0x0178, 0x00FF}, {0x00DF, 0x00DF},
      {0x03C9, 0x03A9}, {0x03A9, 0x03C9}, {0x044F, 0x042F}, {0x0451, 0x0401}, {0x0401, 0x0451},
      {0x01C5, 0x01C4}, {0x1E00, 0x1E01}, {0x20AB, 0x20AB}, {0x20AC, 0x20AC}, {0x24D0, 0x24D0},
      {0xFF41, 0xFF41}, {0xFFFF, 0xFFFF}, {0x4E2D, 0x4E2D},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int>(TRegExpr::InvertCaseFunction(c.in)), static_cast<int>(c.out))
        << std::hex << static_cast<int>(c.in);
  }
}

TEST(ObjectTest, Version) {
  EXPECT_EQ(TRegExpr::VersionMajor(), 0);
  EXPECT_EQ(TRegExpr::VersionMinor(), 952);
}

TEST(ObjectTest, ErrorMessageTable) {
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "No errors"},
      {100, "TRegExpr(comp): Null Argument"},
      {101, "TRegExpr(comp): Regexp Too Big"},
      {102, "TRegExpr(comp): ParseReg Too Many ()"},
      {103, "TRegExpr(comp): ParseReg Unmatched ()"},
      {104, "TRegExpr(comp): ParseReg Unmatched ()"},
      {105, "TRegExpr(comp): ParseReg Junk On End"},
      {106, "TRegExpr(comp): *+ Operand Could Be Empty"},
      {107, "TRegExpr(comp): Nested *?+"},
      {108, "TRegExpr(comp): Bad Hex Digit"},
      {109, "TRegExpr(comp): Invalid [] Range"},
      {110, "TRegExpr(comp): Parse Atom Trailing \\"},
      {111, "TRegExpr(comp): No Hex Code After \\x"},
      {112, "TRegExpr(comp): Hex Code After \\x Is Too Big"},
      {113, "TRegExpr(comp): Unmatched []"},
      {114, "TRegExpr(comp): Internal Urp"},
      {115, "TRegExpr(comp): ?+*{ Follows Nothing"},
      {116, "TRegExpr(comp): Trailing \\"},
      {119, "TRegExpr(comp): RarseAtom Internal Disaster"},
      {122, "TRegExpr(comp): BRACES Argument Too Big"},
      {124, "TRegExpr(comp): BRACE Min Param Greater then Max"},
      {125, "TRegExpr(comp): Unclosed (?#Comment)"},
      {126,
       "TRegExpr(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops '*?', "
       "'+?', '?"
       "?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}"},
      {127, "TRegExpr(comp): Urecognized Modifier"},
      {128, "TRegExpr(comp): LinePairedSeparator must countain two different chars or no chars at all"},
      {1000, "TRegExpr(exec): RegRepeat Called Inappropriately"},
      {1001, "TRegExpr(exec): MatchPrim Memory Corruption"},
      {1002, "TRegExpr(exec): MatchPrim Corrupted Pointers"},
      {1003, "TRegExpr(exec): Not Assigned Expression Property"},
      {1004, "TRegExpr(exec): Corrupted Program"},
      {1005, "TRegExpr(exec): No Input String Specified"},
      {1006, "TRegExpr(exec): Offset Must Be Greater Then 0"},
      {1007, "TRegExpr(exec): ExecNext Without Exec[Pos]"},
      {1008, "TRegExpr(exec): GetInputString Without InputString"},
      {1011, "TRegExpr(dump): Corrupted Opcode"},
      {1014, "TRegExpr(exec): Loop Stack Exceeded"},
      {1015, "TRegExpr(exec): Loop Without LoopEntry !"},
      {2000, "TRegExpr(misc): Bad p-code imported"},
  };
  TRegExpr r;
  for (const Case& c : cases) EXPECT_EQ(U8(r.ErrorMsg(c.code)), c.text) << c.code;
  for (int32_t code :
       {-1, 1, 99, 117, 118, 120, 121, 123, 129, 999, 1009, 1010, 1012, 1013, 1016, 1999, 2001}) {
    EXPECT_EQ(U8(r.ErrorMsg(code)), "Unknown error") << code;
  }
}

// RaiseError takes its texts from the virtual ErrorMsg.
class GermanRegExpr : public TRegExpr {
 public:
  std::u16string ErrorMsg(int32_t AErrorID) override {
    return AErrorID == 104 ? u"Klammer ohne Partner" : TRegExpr::ErrorMsg(AErrorID);
  }
};

TEST(ObjectTest, SubclassMessagesReachTheException) {
  GermanRegExpr r;
  r.SetExpression(u"ab)");
  const ERegExpr e = Raised([&] { r.Compile(); });
  EXPECT_EQ(e.ErrorCode, 104);
  EXPECT_EQ(U8(e.Message()), "Klammer ohne Partner (pos 2)");
  r.SetExpression(u"ab(");
  EXPECT_EQ(U8(Raised([&] { r.Compile(); }).Message()), "TRegExpr(comp): ParseReg Unmatched () (pos 3)");
}

TEST(ObjectTest, ExceptionTextIsUtf8) {
  const ERegExpr e(u"\u00FCber \u4E2D", 1, 2);
  EXPECT_STREQ(e.what(),
               "\xC3\xBC"
               "ber \xE4\xB8\xAD");
  EXPECT_EQ(e.Message(), u"\u00FCber \u4E2D");
  EXPECT_EQ(e.ErrorCode, 1);
  EXPECT_EQ(e.CompilerErrorPos, 2);
}

}  // namespace
}  // namespace regexpr
