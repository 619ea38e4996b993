// The compiled program: the emission and linking primitives that
// both compiler passes use, the opcode texts, and Dump.
#include "Program.h"

#include <algorithm>
#include <string>

#include "RegExpr.h"

namespace regexpr {

namespace {

std::u16string Ascii(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// Format("%2d", v): right-aligned in two columns.
std::u16string Width2(int32_t v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(s.begin(), 2 - s.size(), ' ');
  return Ascii(s);
}

}  // namespace

std::u16string OpcodeName(char16_t op) {
  if (op > OPEN && op <= OPEN + 14) return Ascii("OPEN[" + std::to_string(op - OPEN) + "]");
  if (op > CLOSE && op <= CLOSE + 14) return Ascii("CLOSE[" + std::to_string(op - CLOSE) + "]");
  switch (op) {
    case END:
      return u"END";
    case BOL:
      return u"BOL";
    case EOL:
      return u"EOL";
    case ANY:
      return u"ANY";
    case ANYOF:
      return u"ANYOF";
    case ANYBUT:
      return u"ANYBUT";
    case BRANCH:
      return u"BRANCH";
    case BACK:
      return u"BACK";
    case EXACTLY:
      return u"EXACTLY";
    case NOTHING:
      return u"NOTHING";
    case STAR:
      return u"STAR";
    case PLUS:
      return u"PLUS";
    case ANYDIGIT:
      return u"ANYDIGIT";
    case NOTDIGIT:
      return u"NOTDIGIT";
    case ANYLETTER:
      return u"ANYLETTER";
    case NOTLETTER:
      return u"NOTLETTER";
    case ANYSPACE:
      return u"ANYSPACE";
    case NOTSPACE:
      return u"NOTSPACE";
    case BRACES:
      return u"BRACES";
    case COMMENT:
      return u"COMMENT";
    case EXACTLY_CI:
      return u"EXACTLY/CI";
    case ANYOF_CI:
      return u"ANYOF/CI";
    case ANYBUT_CI:
      return u"ANYBUT/CI";
    case LOOPENTRY:
      return u"LOOPENTRY";
    case LOOP:
      return u"LOOP";
    case ANYOFTINYSET:
      return u"ANYOFTINYSET";
    case ANYBUTTINYSET:
      return u"ANYBUTTINYSET";
    case BSUBEXP:
      return u"BSUBEXP";
    case BSUBEXP_CI:
      return u"BSUBEXP/CI";
    case STARNG:
      return u"STARNG";
    case PLUSNG:
      return u"PLUSNG";
    case BRACESNG:
      return u"BRACESNG";
    case LOOPNG:
      return u"LOOPNG";
    case BOLML:
      return u"BOLML";
    case EOLML:
      return u"EOLML";
    case ANYML:
      return u"ANYML";
    case BOUND:
      return u"BOUND";
    case NOTBOUND:
      return u"NOTBOUND";
    default:
      return {};  // 27, 39, 54, above 68
  }
}

std::u16string TRegExpr::OpcodeText(char16_t AOp) {
  const std::u16string name = OpcodeName(AOp);
  if (name.empty()) RaiseError(kErrDumpBadOpcode);
  return u":" + name;
}

// --- Emission primitives ---
// Sizing pass: regcode == kPlaceholder, every primitive only adds to regsize.
// Emitting pass: regcode walks through programm, which was allocated at
// exactly regsize units; EnsureRoom turns a disagreement between the passes
// into an internal error instead of a write past the block.

bool TRegExpr::IsSizing() const {
  return regcode == kPlaceholder;
}

void TRegExpr::EnsureRoom(int32_t AUnits) {
  if (regcode + AUnits > static_cast<int32_t>(programm.size())) RaiseError(kErrInternal);
}

int32_t TRegExpr::AppendNode(char16_t AOp) {
  if (IsSizing()) {
    regsize += kNodeHead;
    return kPlaceholder;
  }
  EnsureRoom(kNodeHead);
  const int32_t node = regcode;
  programm[regcode++] = AOp;
  programm[regcode++] = 0;  // next offset 0: not linked yet
  programm[regcode++] = 0;
  return node;
}

void TRegExpr::AppendUnit(char16_t AUnit) {
  if (IsSizing()) {
    ++regsize;
    return;
  }
  EnsureRoom(1);
  programm[regcode++] = AUnit;
}

void TRegExpr::AppendInt32(int32_t AValue) {
  const auto u = static_cast<uint32_t>(AValue);
  AppendUnit(static_cast<char16_t>(u & 0xFFFFu));  // low half first
  AppendUnit(static_cast<char16_t>(u >> 16));
}

void TRegExpr::InsertNodeBefore(char16_t AOp, int32_t APos, int32_t ASize) {
  if (IsSizing()) {
    regsize += ASize;
    return;
  }
  EnsureRoom(ASize);
  char16_t* base = programm.data();
  std::copy_backward(base + APos, base + regcode, base + regcode + ASize);
  regcode += ASize;
  base[APos] = AOp;
  std::fill(base + APos + 1, base + APos + ASize, char16_t{0});
}

int32_t TRegExpr::NextNode(int32_t ANode) const {
  if (ANode < 0) return kNoPos;  // none or the placeholder
  return NextNodeIndex(programm.data(), ANode);
}

void TRegExpr::LinkChainEnd(int32_t ANode, int32_t ATarget) {
  if (ANode < 0) return;  // none or the placeholder: the sizing pass links nothing
  int32_t last = ANode;
  for (int32_t next = NextNode(last); next != kNoPos; next = NextNode(last)) last = next;
  WriteInt32(programm.data() + last + 1, ATarget - last);
}

void TRegExpr::LinkBranchEnd(int32_t ANode, int32_t ATarget) {
  if (ANode < 0 || programm[ANode] != BRANCH) return;
  LinkChainEnd(ANode + kNodeHead, ATarget);
}

// --- Dump ---

std::u16string TRegExpr::Dump() {
  if (!EnsureProgram()) return {};
  const char16_t* prog = programm.data();
  std::u16string result;
  int32_t p = 1;
  char16_t op;
  do {
    op = prog[p];
    result += Width2(p) + OpcodeText(op);
    const int32_t next = NextNode(p);
    if (next == kNoPos) {
      result += u" (0)";
    } else {
      result += u" (" + Ascii(std::to_string(next)) + u") ";
    }
    const int32_t node = p;
    p += kNodeHead;
    switch (op) {
      case EXACTLY:
      case EXACTLY_CI:
      case ANYOF:
      case ANYBUT:
      case ANYOF_CI:
      case ANYBUT_CI:
        while (prog[p] != 0) result += prog[p++];
        ++p;  // the terminator
        break;
      case ANYOFTINYSET:
      case ANYBUTTINYSET:
        result.append(prog + p, 3);
        p += 3;
        break;
      case BSUBEXP:
      case BSUBEXP_CI:
        result += u" \\" + Ascii(std::to_string(prog[p]));
        ++p;
        break;
      case BRACES:
      case BRACESNG:
        result += Ascii("{" + std::to_string(BracesMin(prog + node)) + "," +
                        std::to_string(BracesMax(prog + node)) + "}");
        p += 4;  // the operand node follows as the next line
        break;
      case LOOP:
      case LOOPNG:
        result += Ascii(" -> (" + std::to_string(node + LoopBodyOffset(prog + node)) + ") {" +
                        std::to_string(BracesMin(prog + node)) + "," +
                        std::to_string(BracesMax(prog + node)) + "}");
        p += 6;
        break;
      default:
        break;
    }
    result += u"\r\n";
  } while (op != END);

  if (regstart != 0) result += std::u16string(u"start ") + regstart;
  if (reganch != 0) result += u"anchored ";
  if (regmust != kNoPos) result += u"must have " + std::u16string(prog + regmust);
  result += u"\r\n";
  return result;
}

}  // namespace regexpr
