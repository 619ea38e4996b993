// The expression object: a regular expression compiled into a compact node
// program and run by a backtracking matcher over 16-bit text.
//
// Positions on this interface are 1-based, lengths count 16-bit code units,
// and a U+0000 inside a text ends it for the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace regexpr {

class TRegExpr;
class Compiler;

// Maps one character to its other case (or to itself).
using TRegExprInvertCaseFunction = std::function<char16_t(char16_t)>;
// Computes the replacement for the match the object currently holds.
using TRegExprReplaceFunction = std::function<std::u16string(TRegExpr& ARegExpr)>;

// Unit-wide defaults: every new object copies them in its constructor; the
// engine itself never writes them.
extern bool DefaultModifierI;                         // false
extern bool DefaultModifierR;                         // true
extern bool DefaultModifierS;                         // true
extern bool DefaultModifierG;                         // true
extern bool DefaultModifierM;                         // false
extern std::u16string DefaultSpaceChars;              // " \t\n\r\f"
extern std::u16string DefaultWordChars;               // digits, letters, "_"
extern std::u16string DefaultLineSeparators;          // CR LF VT FF U+2028 U+2029 U+0000
extern std::u16string DefaultLinePairedSeparator;     // CR LF
extern TRegExprInvertCaseFunction DefaultInvertCase;  // TRegExpr::InvertCaseFunction

// Error codes: ERegExpr::ErrorCode, LastError() and ErrorMsg(). Codes
// below 1000 come from the compiler, codes from 1000 up from the other
// operations. A few have a text but are never raised (101, 126, 2000), and
// 1013 is raised without a text of its own ("Unknown error").
enum RegExprError : int32_t {
  kErrNone = 0,
  // Compilation.
  kErrNullArgument = 100,         // no expression text reached the compiler
  kErrTooBig = 101,               // never raised
  kErrTooManyGroups = 102,        // more than NSUBEXP - 1 groups
  kErrGroupNotClosed = 103,       // "(" without its ")"
  kErrGroupNotOpened = 104,       // ")" without its "("
  kErrJunkAtEnd = 105,            // text left after the top-level alternatives
  kErrEmptyRepeatOperand = 106,   // a quantifier on something that may match empty
  kErrNestedQuantifier = 107,     // a quantifier right after another
  kErrBadHexDigit = 108,          // "\x" followed by a non-hex digit
  kErrBadClassRange = 109,        // a class range whose end comes before its start
  kErrClassTrailingEscape = 110,  // "\" at the end of the text inside a class
  kErrNoHexCode = 111,            // "\x" at the end of the text
  kErrHexCodeTooBig = 112,        // "\x{...}" above U+FFFF
  kErrClassNotClosed = 113,       // "[" without its "]"
  kErrInternal = 114,             // the compiler's passes disagree
  kErrQuantifierAlone = 115,      // "?", "+" or "*" with nothing to repeat
  kErrTrailingEscape = 116,       // "\" at the end of the text
  kErrAtomInternal = 119,         // a literal run that holds nothing
  kErrCountTooBig = 122,          // a count above 2147483646
  kErrMinAboveMax = 124,          // "{min,max}" with min > max
  kErrCommentNotClosed = 125,     // "(?#" without its ")"
  kErrComplexBraces = 126,        // never raised
  kErrBadModifierGroup = 127,     // "(?...)" with a letter that is no modifier
  kErrBadPairedSeparator = 128,   // LinePairedSeparator neither two different units nor empty
  // Execution and the other operations.
  kErrNotOneCharNode = 1000,     // a repeat whose operand is no one-character node
  kErrBadOpcode = 1001,          // the interpreter met a unit that is no opcode
  kErrBrokenLink = 1002,         // a node that passes has no successor
  kErrNoExpression = 1003,       // no expression assigned
  kErrCorruptProgram = 1004,     // the program lacks its signature
  kErrNoInput = 1005,            // a search or substitution without input
  kErrBadOffset = 1006,          // ExecPos with an offset below 1
  kErrNextWithoutExec = 1007,    // ExecNext without a match to go on from
  kErrInputNotAssigned = 1008,   // InputString read before any assignment
  kErrDumpBadOpcode = 1011,      // Dump met a unit that is no opcode
  kErrBadModifierLetter = 1013,  // ModifierStr with a letter that is no modifier
  kErrLoopStackExceeded = 1014,  // counted loops nested deeper than LoopStackMax
  kErrLoopWithoutEntry = 1015,   // a LOOP node reached outside its loop
  kErrBadProgramImport = 2000,   // never raised
};

// UTF-16 to UTF-8, a lone surrogate as U+FFFD: how a message reaches what(),
// and how programs built on the engine print its 16-bit texts.
std::string Utf16ToUtf8(std::u16string_view text);

// The engine's exception. what() is the message in UTF-8.
class ERegExpr : public std::runtime_error {
 public:
  ERegExpr(const std::u16string& AMessage, int32_t AErrorCode, int32_t ACompilerErrorPos);
  std::u16string Message() const { return fMessage; }

  int32_t ErrorCode;
  int32_t CompilerErrorPos;

 private:
  std::u16string fMessage;
};

// Number of match registers: 0 is the whole match, 1..14 the groups.
inline constexpr int32_t NSUBEXP = 15;
// Nesting depth of counted loops at match time.
inline constexpr int32_t LoopStackMax = 10;
// A position register that holds no position.
inline constexpr int32_t kNoPos = -1;

class TRegExpr {
 public:
  TRegExpr();
  virtual ~TRegExpr();
  TRegExpr(const TRegExpr&) = delete;
  TRegExpr& operator=(const TRegExpr&) = delete;

  static int32_t VersionMajor();
  static int32_t VersionMinor();

  // --- Properties ---
  std::u16string Expression() const;
  void SetExpression(const std::u16string& AStr);

  std::u16string ModifierStr() const;
  void SetModifierStr(const std::u16string& AStr);

  bool ModifierI() const { return GetModifier(1); }
  void SetModifierI(bool AValue) { SetModifier(1, AValue); }
  bool ModifierR() const { return GetModifier(2); }
  void SetModifierR(bool AValue) { SetModifier(2, AValue); }
  bool ModifierS() const { return GetModifier(3); }
  void SetModifierS(bool AValue) { SetModifier(3, AValue); }
  bool ModifierG() const { return GetModifier(4); }
  void SetModifierG(bool AValue) { SetModifier(4, AValue); }
  bool ModifierM() const { return GetModifier(5); }
  void SetModifierM(bool AValue) { SetModifier(5, AValue); }
  bool ModifierX() const { return GetModifier(6); }
  void SetModifierX(bool AValue) { SetModifier(6, AValue); }

  std::u16string InputString() const;
  void SetInputString(const std::u16string& AInputString);

  const std::u16string& SpaceChars() const { return fSpaceChars; }
  void SetSpaceChars(const std::u16string& AValue) {
    SettleGroups();
    fSpaceChars = AValue;
    fSettingsChanged = true;
  }
  const std::u16string& WordChars() const { return fWordChars; }
  void SetWordChars(const std::u16string& AValue) {
    SettleGroups();
    fWordChars = AValue;
    fSettingsChanged = true;
  }
  const std::u16string& LineSeparators() const { return fLineSeparators; }
  void SetLineSeparators(const std::u16string& AValue);
  std::u16string LinePairedSeparator() const;
  void SetLinePairedSeparator(const std::u16string& AValue);

  const TRegExprInvertCaseFunction& InvertCase() const { return fInvertCase; }
  // An empty function selects InvertCaseFunction.
  void SetInvertCase(const TRegExprInvertCaseFunction& AFunc);

  // Highest group whose registers are both set; 0 when none; -1 without input.
  int32_t SubExprMatchCount() const;
  // Parse position while a compilation runs; 0 otherwise.
  int32_t CompilerErrorPos() const;

  // --- Execution ---
  bool Exec(const std::u16string& AInputString);
  // Searches AText from its start like Exec, without copying it: the
  // object reads the caller's buffer in place. The buffer must stay alive
  // and unchanged until the next search on another text (Exec, ExecView),
  // the next assignment of InputString, or the object's release: ExecNext,
  // ExecPos, MatchText, InputString and Substitute read it. A U+0000 ends
  // the text as for Exec.
  bool ExecView(std::u16string_view AText);
  bool ExecPos(int32_t AOffset);
  bool ExecNext();

  void Compile();
  std::u16string Dump();

  // Returns the last error code and clears it.
  int32_t LastError();
  virtual std::u16string ErrorMsg(int32_t AErrorID);

  static char16_t InvertCaseFunction(char16_t Ch);

  // --- Match registers ---
  std::u16string MatchText(int32_t n) const;
  int32_t MatchStart(int32_t n) const { return IsMatchValid(n) ? startp[n] + 1 : -1; }
  int32_t MatchLength(int32_t n) const { return IsMatchValid(n) ? endp[n] - startp[n] : -1; }

  // --- Substitution, splitting and replacing ---
  std::u16string Substitute(const std::u16string& ATemplate);
  void Split(const std::u16string& AInputStr, std::vector<std::u16string>& APieces);
  std::u16string Replace(const std::u16string& AInputStr, const std::u16string& AReplaceStr,
                         bool AUseSubstitution);
  std::u16string ReplaceEx(const std::u16string& AInputStr, const TRegExprReplaceFunction& AReplaceFunc);

 protected:
  // Records the code and throws ERegExpr; messages come from ErrorMsg.
  [[noreturn]] virtual void RaiseError(int32_t AErrorID);

 private:
  bool GetModifier(int AIndex) const;
  void SetModifier(int AIndex, bool AValue);
  // Inline with the two above: a loop over all matches reads them at
  // every match.
  bool IsMatchValid(int32_t n) const {
    if (n != 0) SettleGroups();
    return n >= 0 && n < NSUBEXP && fInput != nullptr && startp[n] != kNoPos && endp[n] != kNoPos;
  }
  // Every register none (every search starts so): two short block stores.
  void ClearRegisters() {
    static_assert(kNoPos == -1);
    std::memset(startp, 0xFF, sizeof startp);
    std::memset(endp, 0xFF, sizeof endp);
    fGroupsPending = false;
  }
  // The groups of a match whose bounds the lazy DFA found are filled when
  // first read (or before anything they depend on changes: the program,
  // a setting): one backtracking attempt at the match's start.
  void SettleGroups() const {
    if (fGroupsPending) FillGroups();
  }
  void FillGroups() const;

  // Object, settings and errors (RegExpr.cpp).
  bool EnsureProgram();
  void DiscardProgram();

  // --- Fields (buffers are vectors; an empty vector is "none") ---
  int32_t startp[NSUBEXP];  // indices into the input, kNoPos = none
  int32_t endp[NSUBEXP];
  // Registers 1.. are still to be filled for the match in register 0.
  mutable bool fGroupsPending = false;
  int32_t LoopStack[LoopStackMax + 1];  // used 1-based
  int32_t LoopStackIdx = 0;

  char16_t regstart = 0;
  char16_t reganch = 0;
  int32_t regmust = kNoPos;  // index into programm
  int32_t regmlen = 0;
  int32_t regstartlen = 0;  // length of the literal that begins with regstart

  int32_t reginput = kNoPos;
  int32_t fInputStart = kNoPos;
  int32_t fInputEnd = kNoPos;

  bool fExprIsCompiled = false;
  std::vector<char16_t> programm;
  std::vector<char16_t> fExpression;  // text + U+0000
  // The text the object searches: its own copy (the matcher's working
  // data holds it, with a U+0000 after it) or a caller's buffer (ExecView);
  // nullptr while the object has no input. The matcher reads no unit at or
  // past fInputSize.
  const char16_t* fInput = nullptr;
  size_t fInputSize = 0;

  int32_t fLastError = 0;
  uint32_t fModifiers = 0;
  uint32_t fProgModifiers = 0;  // the modifiers the program was compiled under

  std::u16string fSpaceChars;
  std::u16string fWordChars;
  TRegExprInvertCaseFunction fInvertCase;
  std::u16string fLineSeparators;
  bool fLinePairedSeparatorAssigned = false;
  char16_t fLinePairedSeparatorHead = 0;
  char16_t fLinePairedSeparatorTail = 0;
  // Set whenever the program or a setting above may have changed: the next
  // search brings the matcher's tables up to date (MatcherData::Prepare).
  bool fSettingsChanged = true;

  // --- Compiler (Compiler.h): private members below ---
  // COMPILER-SECTION-BEGIN
  friend class Compiler;
  // Compiles fExpression (Compiler.cpp), or takes the program an earlier
  // compilation of the same made.
  bool CompileProgram();
  // The compilation running on this object, whose cursor CompilerErrorPos
  // reads; nullptr otherwise.
  const Compiler* fCompiling = nullptr;
  // COMPILER-SECTION-END

  // --- Matcher (MatchExec.cpp, Substitute.cpp): private members below ---
  // MATCHER-SECTION-BEGIN
  // The search (MatchExec.cpp): checks, hints and start positions; the node
  // program is run by the internal class Matcher (Matcher.h).
  friend class Matcher;
  friend struct SearchPlan;
  // ASameInput: the input is the one of the last successful search, whose
  // length can be reused (ExecNext). ACopyFrom: the text that the object's
  // input buffer, which has room for it, is to hold; the search copies it
  // there as it measures it (Exec, which has compiled the program and
  // cleared the registers).
  bool ExecFrom(int32_t AOffset, bool ASameInput = false, const char16_t* ACopyFrom = nullptr);
  // Whether the program is compiled for the current modifiers.
  bool ProgramReady() const;
  // The input's length for ExecFrom's search of a new input, measured (and
  // Exec's copy made) in one pass; `mustAt`, `fused`: what the pass found
  // of the literal every match holds.
  int32_t MeasureInput(int32_t AOffset, const char16_t* ACopyFrom, const char16_t*& mustAt, bool& fused);
  struct SearchHints;
  struct MatcherData;
  // The first position in [start, end) of the literal, or one of the
  // prefixes, that the plan's route checks first (RoutePlan::lead), for a
  // short rest of the input; kNoPos when none.
  int32_t FindLeadInShort(const MatcherData& data, int32_t start, int32_t end) const;
  // The search by the DFA that took the object's searches (MatchExec.cpp).
  int SearchByDfa(MatcherData& data, int32_t start);
  // The search by a matcher set up for it.
  bool SearchByMatcher(int32_t start, const SearchHints& AHints);
  // Substitution (Substitute.cpp): reads the group reference that follows a
  // "$" at ACursor; -1 (cursor unchanged) when none begins there.
  static int32_t ParseGroupRef(const std::u16string& ATemplate, size_t& ACursor);
  // The matcher's working data (backtracking stack, class bitmaps, loop
  // tables), created by the first search and kept until the object dies.
  class MatcherDataOwner {
   public:
    MatcherDataOwner() = default;
    MatcherDataOwner(const MatcherDataOwner&) = delete;
    MatcherDataOwner& operator=(const MatcherDataOwner&) = delete;
    ~MatcherDataOwner();
    MatcherData& Get() { return fData != nullptr ? *fData : Create(); }
    // The data for a caller that may change its options (tests), then or
    // later: every later search takes them into account.
    MatcherData& Exposed();

   private:
    MatcherData& Create();
    MatcherData* fData = nullptr;
  };
  MatcherDataOwner fMatcherData;
  // MATCHER-SECTION-END
};

}  // namespace regexpr
