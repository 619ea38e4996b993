// Engine-internal: the expression compiler, a recursive-descent parser that
// emits the node program (Program.h) in two passes over the expression
// text, and the constants its source files share. The frame (the passes,
// alternatives, pieces, counts, the nesting terms, the search hints) is
// Compiler.cpp, the other terms CompilerAtom.cpp, the emission and linking
// primitives Program.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RegExpr.h"

namespace regexpr {

// Piece flags that every parse routine reports about the item it parsed.
inline constexpr int32_t kHasWidth = 1;     // treated as unable to match the empty string
inline constexpr int32_t kSimple = 2;       // one node that a STAR/PLUS/BRACES node may repeat
inline constexpr int32_t kRepeatStart = 4;  // begins with a repetition (asks for the must-have hint)

// White space that modifier x skips.
inline bool IsExtendedBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The units that end a literal run.
inline constexpr char16_t kMetaChars[] = u"^$.[()|?+*\\{";

// The Cyrillic alphabets in order, with U+0451 / U+0401 after the sixth
// letter, for the ranges that modifier r widens.
inline constexpr char16_t kCyrillicLower[] =
    u"\u0430\u0431\u0432\u0433\u0434\u0435\u0451\u0436\u0437\u0438\u0439\u043A\u043B\u043C\u043D\u043E"
    u"\u043F\u0440\u0441\u0442\u0443\u0444\u0445\u0446\u0447\u0448\u0449\u044A\u044B\u044C\u044D\u044E"
    u"\u044F";
inline constexpr char16_t kCyrillicUpper[] =
    u"\u0410\u0411\u0412\u0413\u0414\u0415\u0401\u0416\u0417\u0418\u0419\u041A\u041B\u041C\u041D\u041E"
    u"\u041F\u0420\u0421\u0422\u0423\u0424\u0425\u0426\u0427\u0428\u0429\u042A\u042B\u042C\u042D\u042E"
    u"\u042F";

// One compilation of an object's expression. It reads the object's text,
// modifiers and the settings the compiler depends on, and leaves the
// program and the search hints in the object (or raises through the
// object's RaiseError, the parse position then being the error's). While
// it runs, the object's CompilerErrorPos reads its cursor.
class Compiler {
 public:
  explicit Compiler(TRegExpr& ARegExpr);
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Compiles in two passes: the sizing pass counts, the emitting pass
  // writes into a block of exactly that size.
  void CompileTwoPasses();
  // The parse position while the compilation runs (0 before it starts).
  int32_t ParsePosition() const { return regparse == kNoPos ? 0 : regparse; }

 private:
  // Recursive descent; each returns the position of the item's first node
  // (kPlaceholder in the sizing pass) and reports piece flags in AFlags.
  int32_t ParseReg(bool AParen, int32_t& AFlags);
  int32_t ParseBranch(int32_t& AFlags);
  int32_t ParsePiece(int32_t& AFlags);
  bool ParseBraces(int32_t AOperand, int32_t ATermFlags, int32_t& AFlags);
  void BuildBraces(int32_t AOperand, int32_t AMin, int32_t AMax, bool ANonGreedy);
  void BuildLoop(int32_t AOperand, int32_t AMin, int32_t AMax, bool ANonGreedy);
  int32_t ParseCount(int32_t AFirst, int32_t ALast);
  void ComputeHints(int32_t ATopFlags);
  // Terms (CompilerAtom.cpp).
  int32_t ParseAtom(int32_t& AFlags);
  int32_t ParseGroupOrModifiers(int32_t& AFlags);
  int32_t ParseEscape(int32_t& AFlags);
  int32_t ParseClass();
  int32_t ParseLiteralRun(int32_t& AFlags);
  int32_t SkipExtendedBlank();
  int32_t AppendLiteral(char16_t ACh);
  char16_t DecodeEscape();
  int32_t HexDigitValue(char16_t ACh);
  // The unit at the cursor plus AOffset; the terminator for anything at or
  // past the end of the text, so no lookahead can read outside the buffer.
  char16_t ParseCh(int32_t AOffset = 0) const {
    const int64_t i = static_cast<int64_t>(regparse) + AOffset;
    if (i < 0 || i >= static_cast<int64_t>(fExpression.size())) return 0;
    return fExpression[static_cast<size_t>(i)];
  }
  bool CompModifier(uint32_t AMask) const { return (fCompModifiers & AMask) != 0; }
  // Class members: U+0000 is never written (see Program.h).
  void AppendClassMember(char16_t ACh);  // a single character: may start a range
  void AppendClassUnit(char16_t ACh);    // any other member: cannot start a range
  void AppendClassString(const std::u16string& AText);

  // Emission and linking primitives (Program.cpp). Sizing pass: regcode ==
  // kPlaceholder; the primitives then only add to regsize.
  bool IsSizing() const;
  int32_t AppendNode(char16_t AOp);
  void AppendUnit(char16_t AUnit);
  void AppendInt32(int32_t AValue);
  void InsertNodeBefore(char16_t AOp, int32_t APos, int32_t ASize);
  void LinkChainEnd(int32_t ANode, int32_t ATarget);
  void LinkBranchEnd(int32_t ANode, int32_t ATarget);
  int32_t NextNode(int32_t ANode) const;
  void EnsureRoom(int32_t AUnits);

  // Raises through the object (its RaiseError and ErrorMsg may be overridden).
  void RaiseError(int32_t AErrorID) { fRegExpr.RaiseError(AErrorID); }

  TRegExpr& fRegExpr;
  const std::vector<char16_t>& fExpression;  // the object's text + U+0000
  std::vector<char16_t>& programm;           // the object's program
  int32_t regparse = kNoPos;                 // index into fExpression
  int32_t regnpar = 0;                       // groups opened so far, + 1
  int32_t regcode = kNoPos;                  // emission cursor; see Program.h
  int32_t regsize = 0;                       // units counted by the sizing pass
  uint32_t fCompModifiers = 0;               // modifiers in force at the cursor
  bool fClassCanBeRange = false;
  char16_t fClassRangeStart = 0;
};

}  // namespace regexpr
