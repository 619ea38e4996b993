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
  // Only ERegExpr is caught here; an exception of another type leaves the helper and fails the
  // calling test. The copy that is returned lets a test check code, text and position together
  // after the throwing object is gone.
  try {
    f();
  } catch (const ERegExpr& e) {
    return e;
  }
  // Code 0 differs from the error codes the tests ask for, so a call that raises nothing shows up
  // as a failed comparison of ErrorCode.
  return ERegExpr(u"", 0, 0);
}

TEST(ObjectTest, NewObjectTakesTheDefaults) {
  TRegExpr r;
  // Letters before the minus are on, those after it are off. The strings expected in these tests
  // fit one walk over i, r, s, g, m, x that puts an "on" letter in front and an "off" letter at
  // the end: "-i", "r-i", "sr-i", "gsr-i", "gsr-im", "gsr-imx".
  EXPECT_EQ(U8(r.ModifierStr()), "gsr-imx");
  EXPECT_FALSE(r.ModifierI());
  EXPECT_TRUE(r.ModifierR());
  EXPECT_TRUE(r.ModifierS());
  EXPECT_TRUE(r.ModifierG());
  EXPECT_FALSE(r.ModifierM());
  EXPECT_FALSE(r.ModifierX());
  EXPECT_EQ(r.SpaceChars(), u" \t\n\r\f");
  // 10 digits, 26 small letters, 26 capitals and the underscore make 63.
  EXPECT_EQ(r.WordChars().size(), 63u);
  ASSERT_EQ(r.LineSeparators().size(), 7u);
  // U+0000 is itself a member of the default list, so the list has to be handled by its size and
  // not as a NUL-terminated string.
  EXPECT_EQ(r.LineSeparators()[6], u'\0');
  EXPECT_EQ(r.LinePairedSeparator(), u"\r\n");
  // -1 holds only until an input is set: SetInputString alone already brings the count to 0, as
  // TextsEndAtTheirFirstNul shows.
  EXPECT_EQ(r.SubExprMatchCount(), -1);
  EXPECT_EQ(r.CompilerErrorPos(), 0);
  EXPECT_EQ(r.Expression(), u"");
  EXPECT_EQ(r.InvertCase()(u'a'), u'A');

  const ERegExpr e = Raised([&] { r.InputString(); });
  EXPECT_EQ(e.ErrorCode, kErrInputNotAssigned);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(exec): GetInputString Without InputString");
  EXPECT_STREQ(e.what(), "TRegExpr(exec): GetInputString Without InputString");
}

TEST(ObjectTest, ConstructorReadsTheUnitDefaultsAtCreation) {
  // The defaults are globals shared by the whole test process. They are read while the object is
  // constructed, so they can be put back right after that, before the checks; a failing check then
  // cannot leak altered defaults into other tests.
  DefaultModifierI = true;
  DefaultModifierG = false;
  DefaultWordChars = u"xyz";
  TRegExpr changed;
  DefaultModifierI = false;
  DefaultModifierG = true;
  DefaultWordChars = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
  EXPECT_EQ(U8(changed.ModifierStr()), "sri-gmx");
  EXPECT_EQ(changed.WordChars(), u"xyz");

  // The constructor applies the same rule as SetLinePairedSeparator, so two equal units make the
  // construction itself raise. Raised catches that, which lets the next line restore the default.
  DefaultLinePairedSeparator = u"aa";
  const ERegExpr e = Raised([] { TRegExpr bad; });
  DefaultLinePairedSeparator = u"\r\n";
  EXPECT_EQ(e.ErrorCode, kErrBadPairedSeparator);
}

TEST(ObjectTest, ModifierStrWritesAndReads) {
  // Letters are accepted in either case, and letters not named keep their state: "iS-gx" turns i
  // and s on, g and x off, and leaves r on and m off. In "x-x" the later mention wins. In "--i"
  // the second minus does not switch back to "on", otherwise the result would be "gsri-mx".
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
  // The string is applied letter by letter without rollback: "i" has taken effect by the time "q"
  // raises.
  const ERegExpr e = Raised([&] { r.SetModifierStr(u"iq"); });
  EXPECT_EQ(e.ErrorCode, kErrBadModifierLetter);
  // This code has no entry in the message table, so the fallback text is used, and no position is
  // appended to it.
  EXPECT_EQ(U8(e.Message()), "Unknown error");
  EXPECT_EQ(e.CompilerErrorPos, 0);
  EXPECT_TRUE(r.ModifierI());
  // Reading LastError also resets it, so the second call gives 0. Code that needs the value twice
  // must keep a copy.
  EXPECT_EQ(r.LastError(), kErrBadModifierLetter);
  EXPECT_EQ(r.LastError(), 0);
  // White space is not a modifier letter either.
  EXPECT_EQ(Raised([&] { r.SetModifierStr(u"i m"); }).ErrorCode, kErrBadModifierLetter);
}

TEST(ObjectTest, LinePairedSeparatorAcceptsTwoDifferentUnitsOrNothing) {
  TRegExpr r;
  r.SetLinePairedSeparator(u"ab");
  EXPECT_EQ(r.LinePairedSeparator(), u"ab");
  // Two equal units, one unit and three units are each refused, and the check comes before the
  // assignment: after every failure the property still reads "ab".
  for (const char16_t* bad : {u"aa", u"a", u"abc"}) {
    const ERegExpr e = Raised([&] { r.SetLinePairedSeparator(bad); });
    EXPECT_EQ(e.ErrorCode, kErrBadPairedSeparator);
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
  EXPECT_EQ(e.ErrorCode, kErrNoExpression);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(exec): Not Assigned Expression Property");
  EXPECT_EQ(r.LastError(), kErrNoExpression);
  EXPECT_EQ(r.LastError(), 0);
  // Dump needs a compiled program and compiles on demand, so it ends in the same error as Compile.
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, kErrNoExpression);
}

TEST(ObjectTest, CompileErrorCarriesItsPositionOnlyInTheException) {
  TRegExpr r;
  r.SetExpression(u"ab)");
  const ERegExpr e = Raised([&] { r.Compile(); });
  EXPECT_EQ(e.ErrorCode, kErrGroupNotOpened);
  // The position counts from 0: in "ab)" the unmatched parenthesis is at index 2. It is appended
  // to the text as "(pos 2)", while the object's own CompilerErrorPos stays 0.
  EXPECT_EQ(e.CompilerErrorPos, 2);
  EXPECT_EQ(U8(e.Message()), "TRegExpr(comp): ParseReg Unmatched () (pos 2)");
  EXPECT_EQ(r.CompilerErrorPos(), 0);
  EXPECT_EQ(r.LastError(), kErrGroupNotOpened);
  // The text stays stored; every later use compiles again and fails again.
  EXPECT_EQ(U8(r.Expression()), "ab)");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, kErrGroupNotOpened);
  // Assigning an equal text may keep a program only if that text compiled successfully. Here it
  // did not, so Dump has to compile, and fail, once more.
  r.SetExpression(u"ab)");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, kErrGroupNotOpened);
}

TEST(ObjectTest, TextsEndAtTheirFirstNul) {
  TRegExpr r;
  // The explicit length 5 is needed to get the U+0000 and "cd" into the string; built from the
  // bare literal it would already end after "ab".
  r.SetInputString(std::u16string(u"ab\0cd", 5));
  EXPECT_EQ(r.InputString(), u"ab");
  EXPECT_EQ(r.SubExprMatchCount(), 0);
  r.SetExpression(std::u16string(u"x\0y", 3));
  EXPECT_EQ(r.Expression(), u"x");
  // The line break directly after "x" shows that nothing behind the U+0000 reached the program.
  EXPECT_NE(U8(r.Dump()).find("EXACTLY (9) x\r\n"), std::string::npos);
}

TEST(ObjectTest, MatchAccessorsOutsideAMatchGiveEmptyAndMinusOne) {
  TRegExpr r;
  for (int32_t n : {-1, 0, 1, 14, 15, 100}) {
    EXPECT_EQ(r.MatchText(n), u"") << n;
    EXPECT_EQ(r.MatchStart(n), -1) << n;
    EXPECT_EQ(r.MatchLength(n), -1) << n;
  }
  // An input without a search sets no registers, so the accessors answer as on a new object.
  r.SetInputString(u"abc");
  EXPECT_EQ(r.MatchStart(0), -1);
  EXPECT_EQ(r.MatchLength(0), -1);
}

TEST(ObjectTest, MatchAccessorsReadTheRegisters) {
  TRegExpr r;
  // On "zac" the match is "ac" at 2, counted from 1. Group 1 is "a", group 2 takes no part and
  // group 3 is "c" at 3, so the count is 3 although only two groups are set.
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
  // Emptying the expression must also drop the program compiled for "a"; if it survived, the next
  // Exec would match with it instead of raising.
  r.SetExpression(u"");
  EXPECT_EQ(Raised([&] { r.Exec(u"a"); }).ErrorCode, kErrNoExpression);
}

// What the compiler copies from SpaceChars into a class stays in the program
// until the next compilation, so "[\s]" shows whether a use recompiled.
class RecompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither setter compiles; the first MembersNow does, and copies "1" into the class. The last
    // assignment then changes the setting only, so each test starts with "1" in the program and
    // "2" in SpaceChars. If the assertion fails, the test body does not run.
    r.SetExpression(u"[\\s]");
    r.SetSpaceChars(u"1");
    ASSERT_EQ(MembersNow(), "1");
    r.SetSpaceChars(u"2");
  }
  // The class members in the current program.
  std::string MembersNow() {
    // Dump compiles first when the program is no longer valid, so this call is itself the use
    // being tested. The members are what stands between the ") " after "ANYOF (" and the carriage
    // return.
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
  // Validity is judged at the next use, by comparing the current modifiers with those of the last
  // compilation. A change that is undone in between therefore costs nothing, while "m" left on
  // makes the program stale.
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
  // Compile does not ask whether the program is still valid. This is how a changed SpaceChars gets
  // into a class when nothing else has changed.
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
  EXPECT_EQ(e.ErrorCode, kErrNoExpression);
  // Also when the stored text already read as empty (it began with U+0000).
  r.SetExpression(std::u16string(u"\0a", 2));
  // Compiling succeeds here: an assigned text that is cut to nothing is not the same as no
  // expression. The following assignment of "" must discard the program even though Expression()
  // reads the same before and after.
  r.Compile();
  r.SetExpression(u"");
  EXPECT_EQ(Raised([&] { r.Dump(); }).ErrorCode, kErrNoExpression);
}

TEST(ObjectTest, EmptyInvertCaseFunctionSelectsTheDefault) {
  TRegExpr r;
  r.SetInvertCase(TRegExprInvertCaseFunction());
  // An empty function is replaced, not stored, so callers can invoke what InvertCase returns
  // without testing it.
  ASSERT_TRUE(static_cast<bool>(r.InvertCase()));
  EXPECT_EQ(r.InvertCase()(u'q'), u'Q');
  r.SetInvertCase([](char16_t c) { return c == u'x' ? u'y' : c; });
  EXPECT_EQ(r.InvertCase()(u'x'), u'y');
}

TEST(ObjectTest, InvertCaseFunctionIsASimpleUnicodeMapping) {
  // The mapping is one unit to one unit. U+00DF stays as it is, since its usual capital form is
  // two letters; the titlecase U+01C5 goes to the capital U+01C4; the circled U+24D0 and the
  // fullwidth U+FF41 are left unchanged.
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
    // The casts make a failure print code numbers instead of relying on stream output for
    // char16_t.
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
      {kErrNone, "No errors"},
      {kErrNullArgument, "TRegExpr(comp): Null Argument"},
      {kErrTooBig, "TRegExpr(comp): Regexp Too Big"},
      {kErrTooManyGroups, "TRegExpr(comp): ParseReg Too Many ()"},
      {kErrGroupNotClosed, "TRegExpr(comp): ParseReg Unmatched ()"},
      {kErrGroupNotOpened, "TRegExpr(comp): ParseReg Unmatched ()"},
      {kErrJunkAtEnd, "TRegExpr(comp): ParseReg Junk On End"},
      {kErrEmptyRepeatOperand, "TRegExpr(comp): *+ Operand Could Be Empty"},
      {kErrNestedQuantifier, "TRegExpr(comp): Nested *?+"},
      {kErrBadHexDigit, "TRegExpr(comp): Bad Hex Digit"},
      {kErrBadClassRange, "TRegExpr(comp): Invalid [] Range"},
      {kErrClassTrailingEscape, "TRegExpr(comp): Parse Atom Trailing \\"},
      {kErrNoHexCode, "TRegExpr(comp): No Hex Code After \\x"},
      {kErrHexCodeTooBig, "TRegExpr(comp): Hex Code After \\x Is Too Big"},
      {kErrClassNotClosed, "TRegExpr(comp): Unmatched []"},
      {kErrInternal, "TRegExpr(comp): Internal Urp"},
      {kErrQuantifierAlone, "TRegExpr(comp): ?+*{ Follows Nothing"},
      {kErrTrailingEscape, "TRegExpr(comp): Trailing \\"},
      {kErrAtomInternal, "TRegExpr(comp): RarseAtom Internal Disaster"},
      {kErrCountTooBig, "TRegExpr(comp): BRACES Argument Too Big"},
      {kErrMinAboveMax, "TRegExpr(comp): BRACE Min Param Greater then Max"},
      {kErrCommentNotClosed, "TRegExpr(comp): Unclosed (?#Comment)"},
      {kErrComplexBraces,
       "TRegExpr(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops '*?', "
       "'+?', '?"
       "?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}"},
      {kErrBadModifierGroup, "TRegExpr(comp): Urecognized Modifier"},
      {kErrBadPairedSeparator,
       "TRegExpr(comp): LinePairedSeparator must countain two different chars or no chars at all"},
      {kErrNotOneCharNode, "TRegExpr(exec): RegRepeat Called Inappropriately"},
      {kErrBadOpcode, "TRegExpr(exec): MatchPrim Memory Corruption"},
      {kErrBrokenLink, "TRegExpr(exec): MatchPrim Corrupted Pointers"},
      {kErrNoExpression, "TRegExpr(exec): Not Assigned Expression Property"},
      {kErrCorruptProgram, "TRegExpr(exec): Corrupted Program"},
      {kErrNoInput, "TRegExpr(exec): No Input String Specified"},
      {kErrBadOffset, "TRegExpr(exec): Offset Must Be Greater Then 0"},
      {kErrNextWithoutExec, "TRegExpr(exec): ExecNext Without Exec[Pos]"},
      {kErrInputNotAssigned, "TRegExpr(exec): GetInputString Without InputString"},
      {kErrDumpBadOpcode, "TRegExpr(dump): Corrupted Opcode"},
      {kErrLoopStackExceeded, "TRegExpr(exec): Loop Stack Exceeded"},
      {kErrLoopWithoutEntry, "TRegExpr(exec): Loop Without LoopEntry !"},
      {kErrBadProgramImport, "TRegExpr(misc): Bad p-code imported"},
  };
  TRegExpr r;
  // ErrorMsg gives the bare text; the "(pos N)" of compile errors is added only when the error is
  // raised.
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
    // Codes without a translation must go on to the base class, or their texts would be lost;
    // "ab(" below takes that path. The position is added to the translated text as well.
    return AErrorID == kErrGroupNotOpened ? u"Klammer ohne Partner" : TRegExpr::ErrorMsg(AErrorID);
  }
};

TEST(ObjectTest, SubclassMessagesReachTheException) {
  GermanRegExpr r;
  r.SetExpression(u"ab)");
  const ERegExpr e = Raised([&] { r.Compile(); });
  EXPECT_EQ(e.ErrorCode, kErrGroupNotOpened);
  EXPECT_EQ(U8(e.Message()), "Klammer ohne Partner (pos 2)");
  r.SetExpression(u"ab(");
  EXPECT_EQ(U8(Raised([&] { r.Compile(); }).Message()), "TRegExpr(comp): ParseReg Unmatched () (pos 3)");
}

TEST(ObjectTest, ExceptionTextIsUtf8) {
  const ERegExpr e(u"\u00FCber \u4E2D", 1, 2);
  // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
  // and the "be" of "ber" would count as such. Position 2 does not show up in the text: the
  // exception stores the message as given.
  EXPECT_STREQ(e.what(),
               "\xC3\xBC"
               "ber \xE4\xB8\xAD");
  EXPECT_EQ(e.Message(), u"\u00FCber \u4E2D");
  EXPECT_EQ(e.ErrorCode, 1);
  EXPECT_EQ(e.CompilerErrorPos, 2);
}

}  // namespace
}  // namespace regexpr
