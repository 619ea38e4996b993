// The compiled program: the modifier letters, the opcode texts, the
// compiler's emission and linking primitives that both its passes use, the
// dump text, and the helpers over terminated unit buffers that Program.h
// declares. It calls no other file of the engine.
#include "Program.h"

#include <algorithm>
#include <string>

#include "Compiler.h"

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
  const OpcodeInfo& info = InfoOf(op);
  if (info.name == nullptr) return {};  // 27, 39, 54, above 68
  std::u16string name = info.name;
  if (info.kind == NodeKind::kOpen || info.kind == NodeKind::kClose) {
    name += u"[" + Ascii(std::to_string(GroupOf(op))) + u"]";
  }
  return name;
}

bool ApplyModifierLetters(const std::u16string& AText, uint32_t& ABits) {
  bool clearing = false;
  for (char16_t ch : AText) {
    uint32_t mask = 0;
    switch (ch) {
      case u'-':
        clearing = true;
        continue;
      case u'i':
      case u'I':
        mask = kModI;
        break;
      case u'r':
      case u'R':
        mask = kModR;
        break;
      case u's':
      case u'S':
        mask = kModS;
        break;
      case u'g':
      case u'G':
        mask = kModG;
        break;
      case u'm':
      case u'M':
        mask = kModM;
        break;
      case u'x':
      case u'X':
        mask = kModX;
        break;
      default:
        return false;  // changes made so far remain
    }
    if (clearing) {
      ABits &= ~mask;
    } else {
      ABits |= mask;
    }
  }
  return true;
}

// --- Emission primitives ---
// Sizing pass: regcode == kPlaceholder, every primitive only adds to regsize.
// Emitting pass: regcode walks through programm, which was allocated at
// exactly regsize units; EnsureRoom turns a disagreement between the passes
// into an internal error instead of a write past the block.

bool Compiler::IsSizing() const {
  return regcode == kPlaceholder;
}

void Compiler::EnsureRoom(int32_t AUnits) {
  if (regcode + AUnits > static_cast<int32_t>(programm.size())) RaiseError(kErrInternal);
}

int32_t Compiler::AppendNode(char16_t AOp) {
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

void Compiler::AppendUnit(char16_t AUnit) {
  if (IsSizing()) {
    ++regsize;
    return;
  }
  EnsureRoom(1);
  programm[regcode++] = AUnit;
}

void Compiler::AppendInt32(int32_t AValue) {
  const auto u = static_cast<uint32_t>(AValue);
  AppendUnit(static_cast<char16_t>(u & 0xFFFFu));  // low half first
  AppendUnit(static_cast<char16_t>(u >> 16));
}

void Compiler::InsertNodeBefore(char16_t AOp, int32_t APos, int32_t ASize) {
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

int32_t Compiler::NextNode(int32_t ANode) const {
  if (ANode < 0) return kNoPos;  // none or the placeholder
  return NextNodeIndex(programm.data(), ANode);
}

void Compiler::LinkChainEnd(int32_t ANode, int32_t ATarget) {
  if (ANode < 0) return;  // none or the placeholder: the sizing pass links nothing
  int32_t last = ANode;
  for (int32_t next = NextNode(last); next != kNoPos; next = NextNode(last)) last = next;
  WriteInt32(programm.data() + last + 1, ATarget - last);
}

void Compiler::LinkBranchEnd(int32_t ANode, int32_t ATarget) {
  if (ANode < 0 || programm[ANode] != BRANCH) return;
  LinkChainEnd(ANode + kNodeHead, ATarget);
}

// --- Dump ---

bool DumpProgram(const char16_t* prog, char16_t start, char16_t anchored, int32_t must,
                 std::u16string& result) {
  int32_t p = 1;
  char16_t op;
  do {
    op = prog[p];
    const std::u16string name = OpcodeName(op);
    if (name.empty()) return false;
    result += Width2(p) + u":" + name;
    const int32_t next = NextNodeIndex(prog, p);
    if (next == kNoPos) {
      result += u" (0)";
    } else {
      result += u" (" + Ascii(std::to_string(next)) + u") ";
    }
    const int32_t node = p;
    p += kNodeHead;
    switch (InfoOf(op).operand) {
      case OperandLayout::kNone:
        break;
      case OperandLayout::kText:
        while (prog[p] != 0) result += prog[p++];
        ++p;  // the terminator
        break;
      case OperandLayout::kTinySet:
        result.append(prog + p, 3);
        p += 3;
        break;
      case OperandLayout::kGroup:
        result += u" \\" + Ascii(std::to_string(prog[p]));
        ++p;
        break;
      case OperandLayout::kCounts:
        result += Ascii("{" + std::to_string(BracesMin(prog + node)) + "," +
                        std::to_string(BracesMax(prog + node)) + "}");
        p += 4;  // the operand node follows as the next line
        break;
      case OperandLayout::kLoopCounts:
        result += Ascii(" -> (" + std::to_string(node + LoopBodyOffset(prog + node)) + ") {" +
                        std::to_string(BracesMin(prog + node)) + "," +
                        std::to_string(BracesMax(prog + node)) + "}");
        p += 6;
        break;
    }
    result += u"\r\n";
  } while (op != END);

  if (start != 0) result += std::u16string(u"start ") + start;
  if (anchored != 0) result += u"anchored ";
  if (must != kNoPos) result += u"must have " + std::u16string(prog + must);
  result += u"\r\n";
  return true;
}

// --- Text-buffer helpers ---

int32_t BufferLength(const char16_t* p) {
  int32_t n = 0;
  while (p[n] != 0) ++n;
  return n;
}

int32_t ComparePrefix(const char16_t* a, const char16_t* b, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] > b[i] ? 1 : -1;  // a terminator is the smallest unit
    if (a[i] == 0) return 0;                        // both ended together
  }
  return 0;
}

const char16_t* ScanChar(const char16_t* p, char16_t ch) {
  if (ch == 0) return nullptr;
  for (; *p != 0; ++p) {
    if (*p == ch) return p;
  }
  return nullptr;
}

}  // namespace regexpr
