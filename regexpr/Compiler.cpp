// The expression compiler's frame: the two passes, alternatives, pieces with
// their quantifiers and counts, the terms that nest (groups) or stand for
// one node (anchors, the dot, comments, modifier groups), and the search
// hints. Escapes, classes and literal runs are CompilerAtom.cpp.
//
// The parser runs twice over the same text. The sizing pass emits into the
// placeholder (regcode == kPlaceholder), so every primitive only counts; the
// emitting pass writes into a block of exactly that size. Both passes start
// from the same modifiers and take the same decisions, and CompileTwoPasses
// checks that the emitting pass ended exactly at the counted size. The
// object keeps no parse state: a Compiler lives for one compilation, and
// its program is shared with later objects that compile the same.
#include "Compiler.h"

#include <memory>
#include <string>
#include <vector>

#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

Compiler::Compiler(TRegExpr& ARegExpr)
    : fRegExpr(ARegExpr), fExpression(ARegExpr.fExpression), programm(ARegExpr.programm) {
  fRegExpr.fCompiling = this;
}

Compiler::~Compiler() {
  fRegExpr.fCompiling = nullptr;
}

void Compiler::CompileTwoPasses() {
  if (fExpression.empty()) RaiseError(kErrNullArgument);
  fRegExpr.fProgModifiers = fRegExpr.fModifiers;

  // Sizing pass.
  fCompModifiers = fRegExpr.fModifiers;
  regparse = 0;
  regnpar = 1;
  regsize = 0;
  regcode = kPlaceholder;
  AppendUnit(ProgramSignature);
  int32_t flags = 0;
  ParseReg(false, flags);

  // Emitting pass into a block of exactly the counted size.
  programm.assign(static_cast<size_t>(regsize), 0);
  fCompModifiers = fRegExpr.fModifiers;
  regparse = 0;
  regnpar = 1;
  regcode = 0;
  AppendUnit(ProgramSignature);
  ParseReg(false, flags);
  if (regcode != regsize) RaiseError(kErrInternal);  // the passes disagree: internal error

  ComputeHints(flags);
}

// A level: alternatives separated by '|', up to ')' for a group or the end of
// the text at the top. Modifier groups inside it last until its end.
int32_t Compiler::ParseReg(bool AParen, int32_t& AFlags) {
  AFlags = kHasWidth;
  const uint32_t savedModifiers = fCompModifiers;
  int32_t result = kNoPos;
  int32_t group = 0;
  if (AParen) {
    if (regnpar >= NSUBEXP) RaiseError(kErrTooManyGroups);
    group = regnpar++;
    result = AppendNode(static_cast<char16_t>(OPEN + group));
  }

  int32_t branchFlags = 0;
  const int32_t first = ParseBranch(branchFlags);
  if (result == kNoPos) {
    result = first;
  } else {
    LinkChainEnd(result, first);
  }
  auto fold = [&AFlags](int32_t f) {
    if ((f & kHasWidth) == 0) AFlags &= ~kHasWidth;
    AFlags |= f & kRepeatStart;
  };
  fold(branchFlags);
  while (ParseCh() == u'|') {
    ++regparse;
    const int32_t branch = ParseBranch(branchFlags);
    LinkChainEnd(result, branch);  // each BRANCH points to the next
    fold(branchFlags);
  }

  // The closing node, and every alternative's last node linked to it.
  const int32_t ender = AppendNode(AParen ? static_cast<char16_t>(CLOSE + group) : char16_t{END});
  LinkChainEnd(result, ender);
  for (int32_t node = result; node != kNoPos; node = NextNode(node)) LinkBranchEnd(node, ender);

  if (AParen) {
    if (ParseCh() != u')') RaiseError(kErrGroupNotClosed);
    ++regparse;
  } else if (ParseCh() != 0) {
    RaiseError(ParseCh() == u')' ? kErrGroupNotOpened : kErrJunkAtEnd);
  }
  fCompModifiers = savedModifiers;
  return result;
}

// One alternative: a BRANCH node whose operand is the chain of its pieces.
int32_t Compiler::ParseBranch(int32_t& AFlags) {
  AFlags = 0;
  const int32_t result = AppendNode(BRANCH);
  int32_t chain = kNoPos;
  bool first = true;
  for (char16_t c = ParseCh(); c != 0 && c != u'|' && c != u')'; c = ParseCh()) {
    int32_t pieceFlags = 0;
    const int32_t latest = ParsePiece(pieceFlags);
    AFlags |= pieceFlags & kHasWidth;
    if (first) {
      AFlags |= pieceFlags & kRepeatStart;
    } else {
      LinkChainEnd(chain, latest);
    }
    chain = latest;
    first = false;
  }
  if (first) AppendNode(NOTHING);  // the empty alternative
  return result;
}

// --- Terms ---
// The terms that hold other expressions (groups) or stand for one node
// (anchors, the dot, comments and modifier groups) are parsed here; the
// others are CompilerAtom.cpp.

int32_t Compiler::ParseAtom(int32_t& AFlags) {
  AFlags = 0;
  const char16_t c = ParseCh();
  ++regparse;
  // '^' and '$' see line separators only in multi-line mode and when there
  // are separators to see.
  const bool multiLine =
      CompModifier(kModM) && (!fRegExpr.fLineSeparators.empty() || fRegExpr.fLinePairedSeparatorAssigned);
  switch (c) {
    case u'^':
      return AppendNode(multiLine ? BOLML : BOL);
    case u'$':
      return AppendNode(multiLine ? EOLML : EOL);
    case u'.':
      if (CompModifier(kModS)) {
        AFlags = kHasWidth | kSimple;
        return AppendNode(ANY);
      }
      AFlags = kHasWidth;  // ANYML looks at two units for a paired separator
      return AppendNode(ANYML);
    case u'[':
      AFlags = kHasWidth | kSimple;
      return ParseClass();
    case u'(':
      return ParseGroupOrModifiers(AFlags);
    case 0:
    case u'|':
    case u')':
      RaiseError(kErrInternal);  // alternatives stop before these
      return kNoPos;
    case u'?':
    case u'+':
    case u'*':
      RaiseError(kErrQuantifierAlone);
      return kNoPos;
    case u'\\':
      return ParseEscape(AFlags);
    default:
      --regparse;
      if (CompModifier(kModX) && (c == u'#' || IsExtendedBlank(c))) return SkipExtendedBlank();
      return ParseLiteralRun(AFlags);
  }
}

// After '(': a comment "(?#...)", a modifier group "(?imsx-imsx)", or a group.
int32_t Compiler::ParseGroupOrModifiers(int32_t& AFlags) {
  if (ParseCh() != u'?') {
    int32_t flags = 0;
    const int32_t result = ParseReg(true, flags);
    AFlags = flags & (kHasWidth | kRepeatStart);  // a group is never simple
    return result;
  }
  const bool comment = ParseCh(1) == u'#';
  regparse += comment ? 2 : 1;
  const int32_t begin = regparse;
  while (ParseCh() != 0 && ParseCh() != u')') ++regparse;
  if (comment) {
    if (ParseCh() != u')') RaiseError(kErrCommentNotClosed);
  } else {
    // The letters hold from here to the end of the enclosing group, in both
    // passes alike (each pass starts again from the object's modifiers).
    const std::u16string letters(fExpression.data() + begin, static_cast<size_t>(regparse - begin));
    if (ParseCh() != u')' || !ApplyModifierLetters(letters, fCompModifiers)) RaiseError(kErrBadModifierGroup);
  }
  ++regparse;
  return AppendNode(COMMENT);
}

namespace {

bool IsQuantifier(char16_t c) {
  return c == u'*' || c == u'+' || c == u'?' || c == u'{';
}

}  // namespace

// A term and an optional quantifier ('*', '+', '?', '{n,m}', each possibly
// followed by '?' for the non-greedy form).
int32_t Compiler::ParsePiece(int32_t& AFlags) {
  int32_t termFlags = 0;
  const int32_t result = ParseAtom(termFlags);
  const char16_t op = ParseCh();
  if (!IsQuantifier(op)) {
    AFlags = termFlags;
    return result;
  }
  // Before the brace is even looked at: "^{x}" is refused here too.
  if ((termFlags & kHasWidth) == 0 && op != u'?') RaiseError(kErrEmptyRepeatOperand);

  if (op == u'{') {
    if (!ParseBraces(result, termFlags, AFlags)) return result;  // a literal '{'
  } else {
    const bool nonGreedy = ParseCh(1) == u'?' || !CompModifier(kModG);
    const bool simple = (termFlags & kSimple) != 0;
    if (op == u'*') {
      AFlags = kRepeatStart;
      if (simple) {
        InsertNodeBefore(nonGreedy ? STARNG : STAR, result, kNodeHead);
      } else if (nonGreedy) {
        BuildLoop(result, 0, kMaxCount, true);
      } else {
        // BRANCH a, x, BACK, BRANCH b, NOTHING.
        InsertNodeBefore(BRANCH, result, kNodeHead);
        LinkBranchEnd(result, AppendNode(BACK));
        LinkBranchEnd(result, result);
        LinkChainEnd(result, AppendNode(BRANCH));
        LinkChainEnd(result, AppendNode(NOTHING));
      }
    } else if (op == u'+') {
      AFlags = kHasWidth | kRepeatStart;
      if (simple) {
        InsertNodeBefore(nonGreedy ? PLUSNG : PLUS, result, kNodeHead);
      } else if (nonGreedy) {
        BuildLoop(result, 1, kMaxCount, true);
      } else {
        // x, BRANCH a, BACK, BRANCH b, NOTHING.
        const int32_t branchA = AppendNode(BRANCH);
        LinkChainEnd(result, branchA);
        LinkChainEnd(AppendNode(BACK), result);
        LinkChainEnd(branchA, AppendNode(BRANCH));
        LinkChainEnd(result, AppendNode(NOTHING));
      }
    } else {  // '?'
      AFlags = 0;
      if (!nonGreedy) {
        // BRANCH a, x, BRANCH b, NOTHING; simple or not.
        InsertNodeBefore(BRANCH, result, kNodeHead);
        LinkChainEnd(result, AppendNode(BRANCH));
        const int32_t nothing = AppendNode(NOTHING);
        LinkChainEnd(result, nothing);
        LinkBranchEnd(result, nothing);
      } else if (simple) {
        BuildBraces(result, 0, 1, true);
      } else {
        BuildLoop(result, 0, 1, true);
      }
    }
  }

  // Past the quantifier (the cursor is on its last unit) and its '?'.
  ++regparse;
  if (ParseCh() == u'?') ++regparse;
  if (IsQuantifier(ParseCh())) RaiseError(kErrNestedQuantifier);
  return result;
}

// Counts in braces, with the cursor on '{'. Returns false (cursor back on
// the '{', AFlags = the term's flags) when the braces do not form a count,
// so that the next term reads the '{' as a literal. On true the cursor is on
// the closing '}'.
bool Compiler::ParseBraces(int32_t AOperand, int32_t ATermFlags, int32_t& AFlags) {
  const int32_t brace = regparse;
  auto skipDigits = [this] {
    const int32_t start = regparse;
    while (ParseCh() >= u'0' && ParseCh() <= u'9') ++regparse;
    return start;
  };
  auto notACount = [&] {
    regparse = brace;
    AFlags = ATermFlags;
    return false;
  };

  ++regparse;
  int32_t start = skipDigits();
  if (start == regparse || (ParseCh() != u'}' && ParseCh() != u',')) return notACount();
  const int32_t min = ParseCount(start, regparse);
  int32_t max = min;
  if (ParseCh() == u',') {
    ++regparse;
    start = skipDigits();
    if (ParseCh() != u'}') return notACount();
    max = start == regparse ? kMaxCount : ParseCount(start, regparse);
  }
  if (min > max) RaiseError(kErrMinAboveMax);

  // A maximum of 0 ("{0}", "{0,0}") reports no flags, like '?'.
  AFlags = max > 0 ? (kHasWidth | kRepeatStart) : 0;
  const bool nonGreedy = ParseCh(1) == u'?' || !CompModifier(kModG);
  if ((ATermFlags & kSimple) != 0) {
    BuildBraces(AOperand, min, max, nonGreedy);
  } else {
    BuildLoop(AOperand, min, max, nonGreedy);
  }
  return true;
}

// The decimal number in [AFirst, ALast): at most 8 digits and at most
// kMaxCount, else 122 with the cursor after the digits.
int32_t Compiler::ParseCount(int32_t AFirst, int32_t ALast) {
  if (ALast - AFirst > 8) RaiseError(kErrCountTooBig);
  int64_t value = 0;
  for (int32_t i = AFirst; i < ALast; ++i) value = value * 10 + (fExpression[i] - u'0');
  if (value > kMaxCount) RaiseError(kErrCountTooBig);
  return static_cast<int32_t>(value);
}

// BRACES/BRACESNG with the counts, in front of the one-node operand.
void Compiler::BuildBraces(int32_t AOperand, int32_t AMin, int32_t AMax, bool ANonGreedy) {
  InsertNodeBefore(ANonGreedy ? BRACESNG : BRACES, AOperand, kBracesHead);
  if (IsSizing()) return;
  WriteInt32(programm.data() + AOperand + kNodeHead, AMin);
  WriteInt32(programm.data() + AOperand + kNodeHead + 2, AMax);
}

// LOOPENTRY in front of the body, LOOP/LOOPNG after it, carrying the counts
// and the (negative) distance back to the body's first node.
void Compiler::BuildLoop(int32_t AOperand, int32_t AMin, int32_t AMax, bool ANonGreedy) {
  InsertNodeBefore(LOOPENTRY, AOperand, kNodeHead);
  const int32_t loop = AppendNode(ANonGreedy ? LOOPNG : LOOP);
  AppendInt32(AMin);
  AppendInt32(AMax);
  if (IsSizing()) {
    AppendInt32(0);  // counted only; nothing is linked in this pass
    return;
  }
  const int32_t body = AOperand + kNodeHead;  // right after the LOOPENTRY head
  AppendInt32(body - loop);
  LinkChainEnd(AOperand, loop);  // LOOPENTRY -> LOOP
  LinkChainEnd(body, loop);      // the body's last node -> LOOP
}

// The four search hints, from the emitted program and the top level's flags.
void Compiler::ComputeHints(int32_t ATopFlags) {
  fRegExpr.regstart = 0;
  fRegExpr.reganch = 0;
  fRegExpr.regmust = kNoPos;
  fRegExpr.regmlen = 0;
  fRegExpr.regstartlen = 0;
  const char16_t* prog = programm.data();
  const int32_t firstBranch = 1;
  if (prog[NextNode(firstBranch)] != END) return;  // several alternatives

  const int32_t first = firstBranch + kNodeHead;
  if (prog[first] == EXACTLY) {
    fRegExpr.regstart = prog[first + kNodeHead];
    fRegExpr.regstartlen = BufferLength(prog + first + kNodeHead);
  } else if (prog[first] == BOL) {
    fRegExpr.reganch = 1;
  }
  if ((ATopFlags & kRepeatStart) == 0) return;
  // The longest case-sensitive literal on the alternative's own chain; on a
  // tie the later one.
  int32_t longest = kNoPos;
  int32_t length = 0;
  for (int32_t node = first; node != kNoPos; node = NextNode(node)) {
    if (prog[node] != EXACTLY) continue;
    const int32_t len = BufferLength(prog + node + kNodeHead);
    if (len >= length) {
      longest = node + kNodeHead;
      length = len;
    }
  }
  fRegExpr.regmust = longest;
  fRegExpr.regmlen = length;
}

}  // namespace regexpr
