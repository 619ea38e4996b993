// The expression object: construction from the unit-wide defaults, the
// properties, the program's validity rule (compiling, or taking the
// program an earlier object compiled from the same), Dump, the match
// accessors and the error convention. The compiler is Compiler.cpp, the
// program format Program.cpp, execution MatchExec.cpp.
#include "RegExpr.h"

#include <algorithm>
#include <cstring>

#include "Compiler.h"
#include "MatchData.h"
#include "Program.h"
#include "SharedCache.h"

namespace regexpr {

// --- Unit-wide defaults ---

bool DefaultModifierI = false;
// The constructor reads these defaults once, so changing a modifier default later affects only
// objects built afterwards.
bool DefaultModifierR = true;
bool DefaultModifierS = true;
bool DefaultModifierG = true;
bool DefaultModifierM = false;
std::u16string DefaultSpaceChars = u" \t\n\r\f";
std::u16string DefaultWordChars = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
// Seven units: the last one is U+0000, so the literal needs its explicit length.
std::u16string DefaultLineSeparators(u"\r\n\x0B\f\u2028\u2029\0", 7);
std::u16string DefaultLinePairedSeparator = u"\r\n";
TRegExprInvertCaseFunction DefaultInvertCase = &TRegExpr::InvertCaseFunction;

namespace {

// Decimal digits and the minus sign are ASCII, so widening each char to one UTF-16 unit is exact.
std::u16string DecimalText(int32_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The text of a U+0000-terminated buffer ("none" = empty vector reads as "").
std::u16string BufferText(const std::vector<char16_t>& buffer) {
  // An empty vector has no terminator for BufferLength to stop at, so it must be caught before the
  // scan.
  if (buffer.empty()) return {};
  return std::u16string(buffer.data(), BufferLength(buffer.data()));
}

// The terminator is what lets BufferText find the end again. An inner U+0000 is copied too, but
// BufferText stops at it: the units a, U+0000, b read back as "a".
std::vector<char16_t> MakeBuffer(const std::u16string& text) {
  std::vector<char16_t> buffer(text.begin(), text.end());
  buffer.push_back(0);
  return buffer;
}

}  // namespace

// Encodes by value range: below 0x80 one byte, below 0x800 two, below 0x10000 three, otherwise
// four. U+20AC becomes E2 82 AC. Ill-formed input doesn't fail, because a surrogate without its
// partner is replaced.
std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // One byte per unit is only the lower bound; text outside ASCII makes the string grow past it.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    // The bound on i + 1 keeps a high surrogate at the very end from reading past the view; it
    // then falls to the replacement case below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra ++i skips the low half, which would otherwise be encoded again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    // The last continuation byte is the same for the two-, three- and four-byte forms, so the
    // branches above write only what comes before it.
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// what() gets the UTF-8 form, because std::runtime_error holds narrow text, while fMessage keeps
// the UTF-16 original.
ERegExpr::ERegExpr(const std::u16string& AMessage, int32_t AErrorCode, int32_t ACompilerErrorPos)
    : std::runtime_error(Utf16ToUtf8(AMessage)),
      ErrorCode(AErrorCode),
      CompilerErrorPos(ACompilerErrorPos),
      fMessage(AMessage) {}

// --- Construction ---

TRegExpr::TRegExpr() {
  // The registers are cleared before the setters below run, since each of those starts with
  // SettleGroups.
  ClearRegisters();
  std::fill(std::begin(LoopStack), std::end(LoopStack), 0);
  SetModifier(1, DefaultModifierI);
  SetModifier(2, DefaultModifierR);
  SetModifier(3, DefaultModifierS);
  SetModifier(4, DefaultModifierG);
  SetModifier(5, DefaultModifierM);
  fSpaceChars = DefaultSpaceChars;
  fWordChars = DefaultWordChars;
  SetInvertCase(DefaultInvertCase);
  fLineSeparators = DefaultLineSeparators;
  // Through the setter, so that a bad default raises 128 here.
  SetLinePairedSeparator(DefaultLinePairedSeparator);
}

TRegExpr::~TRegExpr() = default;

int32_t TRegExpr::VersionMajor() {
  return 0;
}
int32_t TRegExpr::VersionMinor() {
  return 952;
}

// --- Properties ---

std::u16string TRegExpr::Expression() const {
  return BufferText(fExpression);
}

// Only stores the text and drops the old program; compiling waits for Compile or EnsureProgram, so
// a syntax error surfaces there and not at the assignment.
void TRegExpr::SetExpression(const std::u16string& AStr) {
  SettleGroups();
  // Re-assigning the text that compiled successfully keeps its program; the
  // empty text never does (see below).
  if (fExprIsCompiled && !AStr.empty() && AStr == Expression()) return;
  // DiscardProgram leaves this flag alone, so it is reset here; otherwise assigning the same text
  // again could take the early return above for a text that never compiled.
  fExprIsCompiled = false;
  fExpression.clear();
  if (!AStr.empty()) fExpression = MakeBuffer(AStr);
  // Also for the empty text: a program compiled for an
  // earlier text must not run, the next execution raises 1003 instead.
  DiscardProgram();
}

bool TRegExpr::GetModifier(int AIndex) const {
  // AIndex counts from 1 and must stay within 1..32 for the shift to be defined. Index 4 gives 1
  // << 3 = 8, which is kModG.
  const uint32_t mask = 1u << (AIndex - 1);
  return (fModifiers & mask) != 0;
}

// The program is not dropped here. EnsureProgram compares fModifiers with fProgModifiers instead,
// so a modifier switched on and back off between two runs costs no recompilation.
void TRegExpr::SetModifier(int AIndex, bool AValue) {
  SettleGroups();
  const uint32_t mask = 1u << (AIndex - 1);
  if (AValue) {
    fModifiers |= mask;
  } else {
    fModifiers &= ~mask;
  }
}

std::u16string TRegExpr::ModifierStr() const {
  // Set letters go in front (so they end up in reverse order), clear ones
  // at the end: the defaults read "gsr-imx".
  static const char16_t kLetters[] = u"irsgmx";
  std::u16string result = u"-";
  for (int i = 0; i < 6; ++i) {
    if (GetModifier(i + 1)) {
      result.insert(result.begin(), kLetters[i]);
    } else {
      result += kLetters[i];
    }
  }
  // With all six modifiers set the loop leaves "xmgsri-", and the dash with nothing after it is
  // removed.
  if (result.back() == u'-') result.pop_back();
  return result;
}

void TRegExpr::SetModifierStr(const std::u16string& AStr) {
  SettleGroups();
  // fModifiers is changed in place, so letters ahead of a bad one stay applied: "iq" switches i on
  // and then raises.
  if (!ApplyModifierLetters(AStr, fModifiers)) RaiseError(kErrBadModifierLetter);
}

std::u16string TRegExpr::InputString() const {
  // RaiseError records the code in fLastError and so is not const, hence the cast.
  if (fInput == nullptr) const_cast<TRegExpr*>(this)->RaiseError(kErrInputNotAssigned);
  const std::u16string_view text(fInput, fInputSize);
  // The text ends at its first U+0000. When there is none, find returns npos and min turns that
  // into the full size.
  return std::u16string(text.substr(0, std::min(text.find(char16_t{0}), text.size())));
}

// The registers hold offsets into the previous input, so they are cleared before the text is
// replaced. fInput then points into the copy kept in the matcher data, and fInputSize leaves out
// the terminator.
void TRegExpr::SetInputString(const std::u16string& AInputString) {
  ClearRegisters();
  InputCopy& copy = fMatcherData.Get().input;
  spare::TakeInput(copy, AInputString.size() + 1);
  std::copy(AInputString.begin(), AInputString.end(), copy.Data());
  copy.Data()[AInputString.size()] = 0;
  fInput = copy.Data();
  fInputSize = AInputString.size();
}

void TRegExpr::SetLineSeparators(const std::u16string& AValue) {
  SettleGroups();
  if (AValue == fLineSeparators) return;
  // The compile key records only whether separators exist, so going from one non-empty set to
  // another can reuse a cached program; DiscardProgram still sets fSettingsChanged for the new
  // characters.
  fLineSeparators = AValue;
  DiscardProgram();
}

std::u16string TRegExpr::LinePairedSeparator() const {
  if (!fLinePairedSeparatorAssigned) return {};
  return std::u16string{fLinePairedSeparatorHead, fLinePairedSeparatorTail};
}

void TRegExpr::SetLinePairedSeparator(const std::u16string& AValue) {
  SettleGroups();
  // Accepts exactly two different units, or an empty string to switch the pair off. Other input,
  // such as "\n\n", raises and leaves the current pair as it was.
  if (AValue.size() == 2 && AValue[0] != AValue[1]) {
    if (fLinePairedSeparatorAssigned && fLinePairedSeparatorHead == AValue[0] &&
        fLinePairedSeparatorTail == AValue[1]) {
      return;
    }
    fLinePairedSeparatorAssigned = true;
    fLinePairedSeparatorHead = AValue[0];
    fLinePairedSeparatorTail = AValue[1];
    DiscardProgram();
  } else if (AValue.empty()) {
    if (!fLinePairedSeparatorAssigned) return;
    fLinePairedSeparatorAssigned = false;  // Head and Tail keep their values
    DiscardProgram();
  } else {
    RaiseError(kErrBadPairedSeparator);
  }
}

void TRegExpr::SetInvertCase(const TRegExprInvertCaseFunction& AFunc) {
  SettleGroups();
  // An empty function would crash case-insensitive matching: use the default.
  fInvertCase = AFunc ? AFunc : TRegExprInvertCaseFunction(&TRegExpr::InvertCaseFunction);
  // Unlike the separator setters, this keeps the compiled program and only sets the flag that
  // DiscardProgram also sets.
  fSettingsChanged = true;
}

// Returns the highest group number that took part, not how many did: when (a)|(b) matches "b" the
// answer is 2. 0 means no group took part, and -1 means no input was assigned.
int32_t TRegExpr::SubExprMatchCount() const {
  if (fInput == nullptr) return -1;
  SettleGroups();
  for (int32_t n = NSUBEXP - 1; n >= 1; --n) {
    if (startp[n] != kNoPos && endp[n] != kNoPos) return n;
  }
  return 0;
}

int32_t TRegExpr::CompilerErrorPos() const {
  // The position exists only while a Compiler is attached, so RaiseError copies it into the
  // exception; afterwards this reads 0.
  return fCompiling != nullptr ? fCompiling->ParsePosition() : 0;
}

// --- Program validity ---

namespace {

// What a compilation leaves in the object, kept for the next object that
// compiles the same text under the same modifiers and the settings the
// compiler reads (the tool makes a fresh object for every file).
struct CompiledProgram {
  std::vector<char16_t> program;
  char16_t start = 0, anchored = 0;
  // must is an index into program, not a pointer, so it stays valid when the vector is copied into
  // another object.
  int32_t must = kNoPos, mustLength = 0, startLength = 0;
};

}  // namespace

void TRegExpr::Compile() {
  SettleGroups();
  if (fExpression.empty()) RaiseError(kErrNoExpression);
  CompileProgram();
}

// Either compiles into this object and publishes a copy, or fills this object from an entry made
// earlier under an equal key. It returns true on both paths; failure leaves by exception.
bool TRegExpr::CompileProgram() {
  // What the compiler reads: the text, the modifiers, the word and space
  // characters (\w and \s in a class) and whether line separators exist.
  std::u16string key;
  key.reserve(fExpression.size() + fWordChars.size() + fSpaceChars.size() + 12);
  AppendKeyPart(key, fExpression.data(), fExpression.size());
  AppendKeyPart(key, fWordChars.data(), fWordChars.size());
  AppendKeyPart(key, fSpaceChars.data(), fSpaceChars.size());
  // The 32 modifier bits take two units, high half first. The unit after them is 0 to 3: bit 0 for
  // a non-empty separator set, bit 1 for an assigned pair.
  key += static_cast<char16_t>(fModifiers >> 16);
  key += static_cast<char16_t>(fModifiers);
  key += static_cast<char16_t>((fLineSeparators.empty() ? 0 : 1) | (fLinePairedSeparatorAssigned ? 2 : 0));
  static SharedCache<CompiledProgram, size_t{4} << 20> cache;
  // Tells whether the lambda ran in this call. If it did, the compiler has already filled this
  // object and the copy from the entry is skipped.
  bool compiled = false;
  const std::shared_ptr<const CompiledProgram> done = cache.Get(
      std::move(key),
      [&] {
        try {
          DiscardProgram();
          Compiler(*this).CompileTwoPasses();
        } catch (...) {
          // A half-written program must not survive the exception: EnsureProgram takes a non-empty
          // programm as ready to run.
          DiscardProgram();
          fExprIsCompiled = false;
          throw;
        }
        fExprIsCompiled = true;
        compiled = true;
        auto c = std::make_shared<CompiledProgram>();
        c->program = programm;
        c->start = regstart;
        c->anchored = reganch;
        c->must = regmust;
        c->mustLength = regmlen;
        c->startLength = regstartlen;
        return std::shared_ptr<const CompiledProgram>(std::move(c));
      },
      [](const CompiledProgram& c) { return sizeof(c) + c.program.size() * sizeof(char16_t); });
  if (compiled) return true;
  // Must come before the assignments below, because it also resets the search hints; it sets
  // fSettingsChanged for the new program as well.
  DiscardProgram();
  programm = done->program;
  // Without this, EnsureProgram could see a modifier mismatch and throw the copied program away.
  fProgModifiers = fModifiers;
  regstart = done->start;
  reganch = done->anchored;
  regmust = done->must;
  regmlen = done->mustLength;
  regstartlen = done->startLength;
  fExprIsCompiled = true;
  return true;
}

// The modifier check comes first, since it may empty programm and so trigger the compilation on
// the next line. Unit 0 is tested last, when a program is sure to exist.
bool TRegExpr::EnsureProgram() {
  if (fModifiers != fProgModifiers) DiscardProgram();
  if (programm.empty()) Compile();
  if (programm.empty()) return false;
  if (programm[0] != ProgramSignature) RaiseError(kErrCorruptProgram);
  return true;
}

void TRegExpr::DiscardProgram() {
  SettleGroups();
  // An empty programm is the mark for "no program". fExprIsCompiled is left as it is, and the next
  // EnsureProgram compiles again.
  programm.clear();
  fSettingsChanged = true;
  // The hints describe the program (regmust points into it): they go with it.
  regstart = 0;
  reganch = 0;
  regmust = kNoPos;
  regmlen = 0;
  regstartlen = 0;
}

std::u16string TRegExpr::Dump() {
  if (!EnsureProgram()) return {};
  std::u16string result;
  if (!DumpProgram(programm.data(), regstart, reganch, regmust, result)) RaiseError(kErrDumpBadOpcode);
  return result;
}

// --- Errors ---

int32_t TRegExpr::LastError() {
  // Reading the code also clears it, so a second call returns 0 until another error is raised.
  const int32_t result = fLastError;
  fLastError = 0;
  return result;
}

std::u16string TRegExpr::ErrorMsg(int32_t AErrorID) {
  switch (AErrorID) {
    case kErrNone:
      return u"No errors";
    case kErrNullArgument:
      return u"TRegExpr(comp): Null Argument";
    case kErrTooBig:
      return u"TRegExpr(comp): Regexp Too Big";
    case kErrTooManyGroups:
      return u"TRegExpr(comp): ParseReg Too Many ()";
    case kErrGroupNotClosed:
      return u"TRegExpr(comp): ParseReg Unmatched ()";
    // Shares its text with the unclosed-group error above, so only the error code tells the two
    // apart.
    case kErrGroupNotOpened:
      return u"TRegExpr(comp): ParseReg Unmatched ()";
    case kErrJunkAtEnd:
      return u"TRegExpr(comp): ParseReg Junk On End";
    case kErrEmptyRepeatOperand:
      return u"TRegExpr(comp): *+ Operand Could Be Empty";
    case kErrNestedQuantifier:
      return u"TRegExpr(comp): Nested *?+";
    case kErrBadHexDigit:
      return u"TRegExpr(comp): Bad Hex Digit";
    case kErrBadClassRange:
      return u"TRegExpr(comp): Invalid [] Range";
    case kErrClassTrailingEscape:
      return u"TRegExpr(comp): Parse Atom Trailing \\";
    case kErrNoHexCode:
      return u"TRegExpr(comp): No Hex Code After \\x";
    case kErrHexCodeTooBig:
      return u"TRegExpr(comp): Hex Code After \\x Is Too Big";
    case kErrClassNotClosed:
      return u"TRegExpr(comp): Unmatched []";
    case kErrInternal:
      return u"TRegExpr(comp): Internal Urp";
    case kErrQuantifierAlone:
      return u"TRegExpr(comp): ?+*{ Follows Nothing";
    case kErrTrailingEscape:
      return u"TRegExpr(comp): Trailing \\";
    case kErrAtomInternal:
      return u"TRegExpr(comp): RarseAtom Internal Disaster";
    case kErrCountTooBig:
      return u"TRegExpr(comp): BRACES Argument Too Big";
    case kErrMinAboveMax:
      return u"TRegExpr(comp): BRACE Min Param Greater then Max";
    case kErrCommentNotClosed:
      return u"TRegExpr(comp): Unclosed (?#Comment)";
    case kErrComplexBraces:
      return u"TRegExpr(comp): If you want take part in beta-testing BRACES '{min,max}' and non-greedy ops "
             u"'*?', '+?', '?"
             u"?' for complex cases - remove '.' from {.$DEFINE ComplexBraces}";
    case kErrBadModifierGroup:
      return u"TRegExpr(comp): Urecognized Modifier";
    case kErrBadPairedSeparator:
      return u"TRegExpr(comp): LinePairedSeparator must countain two different chars or no chars at all";
    case kErrNotOneCharNode:
      return u"TRegExpr(exec): RegRepeat Called Inappropriately";
    case kErrBadOpcode:
      return u"TRegExpr(exec): MatchPrim Memory Corruption";
    case kErrBrokenLink:
      return u"TRegExpr(exec): MatchPrim Corrupted Pointers";
    case kErrNoExpression:
      return u"TRegExpr(exec): Not Assigned Expression Property";
    case kErrCorruptProgram:
      return u"TRegExpr(exec): Corrupted Program";
    case kErrNoInput:
      return u"TRegExpr(exec): No Input String Specified";
    case kErrBadOffset:
      return u"TRegExpr(exec): Offset Must Be Greater Then 0";
    case kErrNextWithoutExec:
      return u"TRegExpr(exec): ExecNext Without Exec[Pos]";
    case kErrInputNotAssigned:
      return u"TRegExpr(exec): GetInputString Without InputString";
    case kErrDumpBadOpcode:
      return u"TRegExpr(dump): Corrupted Opcode";
    case kErrLoopStackExceeded:
      return u"TRegExpr(exec): Loop Stack Exceeded";
    case kErrLoopWithoutEntry:
      return u"TRegExpr(exec): Loop Without LoopEntry !";
    case kErrBadProgramImport:
      return u"TRegExpr(misc): Bad p-code imported";
    default:
      return u"Unknown error";
  }
}

void TRegExpr::RaiseError(int32_t AErrorID) {
  // Stored before the throw, so LastError still reports the code after the exception has been
  // caught.
  fLastError = AErrorID;
  std::u16string message = ErrorMsg(AErrorID);  // virtual: a subclass's texts win
  const int32_t pos = CompilerErrorPos();
  // Codes below 1000 get a position even when no compiler is running: a bad paired separator, code
  // 128, then ends in " (pos 0)".
  if (AErrorID < 1000) message += u" (pos " + DecimalText(pos) + u")";
  throw ERegExpr(message, AErrorID, pos);
}

// --- Match registers ---

std::u16string TRegExpr::MatchText(int32_t n) const {
  const int32_t length = MatchLength(n);
  // Returns before startp[n] is used, since kNoPos (-1) there would form a pointer in front of the
  // input.
  if (length <= 0) return {};
  return std::u16string(fInput + startp[n], static_cast<size_t>(length));
}

}  // namespace regexpr
