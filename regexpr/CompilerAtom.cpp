// The expression compiler's terms that hold no other expression: escapes,
// classes, literal runs and what modifier x skips. Each routine starts with
// the cursor (regparse) on the term and leaves it past the term; none calls
// back into the frame (Compiler.cpp), which parses the nesting terms.
#include <string>

#include "Compiler.h"
#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

namespace {

bool IsMeta(char16_t c) {
  for (const char16_t* m = kMetaChars; *m != 0; ++m) {
    if (*m == c) return true;
  }
  return false;
}

}  // namespace

// After '\' outside a class.
int32_t Compiler::ParseEscape(int32_t& AFlags) {
  const char16_t c = ParseCh();
  if (c == 0) RaiseError(kErrTrailingEscape);
  int32_t result;
  AFlags = kHasWidth | kSimple;
  switch (c) {
    case u'd':
      result = AppendNode(ANYDIGIT);
      break;
    case u'D':
      result = AppendNode(NOTDIGIT);
      break;
    case u'w':
      result = AppendNode(ANYLETTER);
      break;
    case u'W':
      result = AppendNode(NOTLETTER);
      break;
    case u's':
      result = AppendNode(ANYSPACE);
      break;
    case u'S':
      result = AppendNode(NOTSPACE);
      break;
    case u'b':
      AFlags = 0;
      result = AppendNode(BOUND);
      break;
    case u'B':
      AFlags = 0;
      result = AppendNode(NOTBOUND);
      break;
    case u'A':
      AFlags = 0;
      result = AppendNode(BOL);
      break;
    case u'Z':
      AFlags = 0;
      result = AppendNode(EOL);
      break;
    default:
      if (c >= u'1' && c <= u'9') {
        // One digit only: "\12" is group 1 followed by the literal 2.
        result = AppendNode(CompModifier(kModI) ? BSUBEXP_CI : BSUBEXP);
        AppendUnit(static_cast<char16_t>(c - u'0'));
      } else {
        result = AppendLiteral(DecodeEscape());
      }
      break;
  }
  ++regparse;  // past the escape's last unit
  return result;
}

// A one-character literal. U+0000 cannot stand in a string operand (it is
// the terminator) and can never match, so it becomes a class with no
// members: a node that matches nothing (see Program.h).
int32_t Compiler::AppendLiteral(char16_t ACh) {
  const bool ci = CompModifier(kModI);
  if (ACh == 0) {
    const int32_t result = AppendNode(ci ? ANYOF_CI : ANYOF);
    AppendUnit(0);
    return result;
  }
  const int32_t result = AppendNode(ci ? EXACTLY_CI : EXACTLY);
  AppendUnit(ACh);
  AppendUnit(0);
  return result;
}

// With the cursor on the unit after a backslash: the unit the escape stands
// for. Leaves the cursor on the escape's last unit.
char16_t Compiler::DecodeEscape() {
  switch (ParseCh()) {
    case u't':
      return 9;
    case u'n':
      return 10;
    case u'r':
      return 13;
    case u'f':
      return 12;
    case u'a':
      return 7;
    case u'e':
      return 27;
    case u'x':
      break;
    default:
      return ParseCh();  // "\." "\\" "\{" "\0" "\z" ... stand for themselves
  }
  ++regparse;
  if (ParseCh() == 0) RaiseError(kErrNoHexCode);
  int32_t value = 0;
  if (ParseCh() == u'{') {
    // \x{...}: leading zeros are free, a fifth significant digit is refused.
    for (;;) {
      ++regparse;
      if (ParseCh() == 0) RaiseError(kErrNoHexCode);
      if (ParseCh() == u'}') break;
      if ((value >> 12) != 0) RaiseError(kErrHexCodeTooBig);
      value = (value << 4) | HexDigitValue(ParseCh());
    }
  } else {
    value = HexDigitValue(ParseCh());
    ++regparse;
    if (ParseCh() == 0) RaiseError(kErrNoHexCode);
    value = (value << 4) | HexDigitValue(ParseCh());
  }
  return static_cast<char16_t>(value);
}

int32_t Compiler::HexDigitValue(char16_t ACh) {
  if (ACh >= u'0' && ACh <= u'9') return ACh - u'0';
  if (ACh >= u'a' && ACh <= u'f') return ACh - u'a' + 10;
  if (ACh >= u'A' && ACh <= u'F') return ACh - u'A' + 10;
  RaiseError(kErrBadHexDigit);
  return 0;
}

// --- Classes ---
// Members are written in the order met, ranges expanded. A single character
// may start a range ("a" in "a-z"); every other member (expansions, class
// escapes, the Cyrillic alphabets) cannot, so "[a-c-e]" holds a c b - e.
// U+0000 is never written: it can never match an input character, so
// leaving it out changes neither ANYOF nor ANYBUT (see Program.h).

void Compiler::AppendClassMember(char16_t ACh) {
  if (ACh != 0) AppendUnit(ACh);
  fClassRangeStart = ACh;
  fClassCanBeRange = true;
}

void Compiler::AppendClassUnit(char16_t ACh) {
  if (ACh != 0) AppendUnit(ACh);
  fClassCanBeRange = false;
}

void Compiler::AppendClassString(const std::u16string& AText) {
  for (char16_t ch : AText) AppendClassUnit(ch);
  fClassCanBeRange = false;
}

// After '['.
int32_t Compiler::ParseClass() {
  const bool ci = CompModifier(kModI);
  int32_t result;
  if (ParseCh() == u'^') {
    ++regparse;
    result = AppendNode(ci ? ANYBUT_CI : ANYBUT);
  } else {
    result = AppendNode(ci ? ANYOF_CI : ANYOF);
  }
  fClassCanBeRange = false;
  if (ParseCh() == u']') {  // a leading ']' is a member
    AppendClassMember(u']');
    ++regparse;
  }
  for (char16_t c = ParseCh(); c != 0 && c != u']'; c = ParseCh()) {
    if (c == u'-' && ParseCh(1) != 0 && ParseCh(1) != u']' && fClassCanBeRange) {
      ++regparse;
      char16_t last = ParseCh();
      if (last == u'\\') {
        const char16_t kind = ParseCh(1);
        if (kind == u'd' || kind == u'D' || kind == u's' || kind == u'S' || kind == u'w' || kind == u'W') {
          AppendClassUnit(u'-');  // "[a-\d]": the '-' is a member; the escape comes next
          continue;
        }
        ++regparse;
        // "[a-\" at the end of the text: stepping over the range end would
        // leave the text.
        if (ParseCh() == 0) RaiseError(kErrClassTrailingEscape);
        last = DecodeEscape();
      }
      const char16_t first = fClassRangeStart;
      const bool cyrillic = CompModifier(kModR);
      if (cyrillic && first == 0x0430 && last == 0x044F) {
        AppendClassString(kCyrillicLower);
      } else if (cyrillic && first == 0x0410 && last == 0x042F) {
        AppendClassString(kCyrillicUpper);
      } else if (cyrillic && first == 0x0430 && last == 0x042F) {
        AppendClassString(kCyrillicLower);
        AppendClassString(kCyrillicUpper);
      } else {
        if (last < first) RaiseError(kErrBadClassRange);
        // The start is already a member: the end first, then the units between.
        AppendClassUnit(last);
        for (int32_t u = first + 1; u < last; ++u) AppendClassUnit(static_cast<char16_t>(u));
      }
      ++regparse;
      continue;
    }
    if (c == u'\\') {
      ++regparse;
      switch (ParseCh()) {
        case 0:
          RaiseError(kErrClassTrailingEscape);
          break;
        case u'd':
          AppendClassString(u"0123456789");
          break;
        case u'w':
          AppendClassString(fRegExpr.fWordChars);
          break;
        case u's':
          AppendClassString(fRegExpr.fSpaceChars);
          break;
        default:
          AppendClassMember(DecodeEscape());
          break;  // "\b", "\D", "\]" stand for the characters
      }
    } else {
      AppendClassMember(c);
    }
    ++regparse;
  }
  AppendUnit(0);
  if (ParseCh() != u']') RaiseError(kErrClassNotClosed);
  ++regparse;
  return result;
}

// --- Literal runs and modifier x ---

// The longest run without a meta character; a '{' that reaches here (its
// braces did not form a count) starts a run of its own.
int32_t Compiler::ParseLiteralRun(int32_t& AFlags) {
  auto runLength = [this](int32_t from) {
    int32_t n = 0;
    while (ParseCh(from + n) != 0 && !IsMeta(ParseCh(from + n))) ++n;
    return n;
  };
  int32_t len = runLength(0);
  if (len == 0) {
    if (ParseCh() != u'{') RaiseError(kErrAtomInternal);
    len = 1 + runLength(1);
  }
  // A quantifier after the run applies to its last character alone.
  const char16_t ender = ParseCh(len);
  if (len > 1 && (ender == u'*' || ender == u'+' || ender == u'?' || ender == u'{')) --len;

  AFlags = kHasWidth | (len == 1 ? kSimple : 0);
  const bool extended = CompModifier(kModX);
  const int32_t result = AppendNode(CompModifier(kModI) ? EXACTLY_CI : EXACTLY);
  // Under x, a '#' ends the run (a comment follows) and white space is
  // dropped, though it still counted towards the run's length.
  for (; len > 0 && !(extended && ParseCh() == u'#'); --len) {
    if (!extended || !IsExtendedBlank(ParseCh())) AppendUnit(ParseCh());
    ++regparse;
  }
  AppendUnit(0);
  return result;
}

// Under modifier x: a '#' comment up to the line end and over the line
// breaks, or a stretch of white space. Either becomes a COMMENT node.
int32_t Compiler::SkipExtendedBlank() {
  if (ParseCh() == u'#') {
    while (ParseCh() != 0 && ParseCh() != u'\r' && ParseCh() != u'\n') ++regparse;
    while (ParseCh() == u'\r' || ParseCh() == u'\n') ++regparse;
  } else {
    while (IsExtendedBlank(ParseCh())) ++regparse;
  }
  return AppendNode(COMMENT);
}

}  // namespace regexpr
