// Engine-internal: the compiled program's format, described once for the
// compiler, the matcher's tables and interpreter, and the dump.
//
// A program is a flat array of 16-bit units. Unit 0 holds ProgramSignature;
// nodes follow back to back: opcode (1 unit), signed 32-bit next offset
// (2 units, low half first), then the operand, whose layout the opcode
// fixes (OpcodeInfo). The next offset links a node to the node that comes
// after it in match order; 0 means none. Code that looks at nodes asks
// KindOf (what the node does) or OpcodeOf (which node it is, with the group
// nodes folded into OPEN and CLOSE) and switches over the answer without a
// default, so that the compiler points at every switch a new kind misses.
#pragma once

#include <cstdint>
#include <string>

namespace regexpr {

inline constexpr char16_t ProgramSignature = 216;

// Largest count stored in a program; as a maximum it means "unlimited".
// The one sentinel for an unlimited count: the compiler stores it for
// "{n,}" and the loops of "*" and "+", and the matcher decodes STAR and
// PLUS to it.
inline constexpr int32_t kMaxCount = 2147483646;
inline bool IsUnlimited(int32_t max) {
  return max >= kMaxCount;
}

enum Opcode : char16_t {
  END = 0,
  BOL = 1,
  EOL = 2,
  ANY = 3,
  ANYOF = 4,
  ANYBUT = 5,
  BRANCH = 6,
  BACK = 7,
  EXACTLY = 8,
  NOTHING = 9,
  STAR = 10,
  PLUS = 11,
  ANYDIGIT = 12,
  NOTDIGIT = 13,
  ANYLETTER = 14,
  NOTLETTER = 15,
  ANYSPACE = 16,
  NOTSPACE = 17,
  BRACES = 18,
  COMMENT = 19,
  EXACTLY_CI = 20,
  ANYOF_CI = 21,
  ANYBUT_CI = 22,
  LOOPENTRY = 23,
  LOOP = 24,
  ANYOFTINYSET = 25,   // never emitted: kept for the dump's names
  ANYBUTTINYSET = 26,  // never emitted: kept for the dump's names
  BSUBEXP = 28,
  BSUBEXP_CI = 29,
  STARNG = 30,
  PLUSNG = 31,
  BRACESNG = 32,
  LOOPNG = 33,
  BOLML = 34,
  EOLML = 35,
  ANYML = 36,
  BOUND = 37,
  NOTBOUND = 38,
  OPEN = 39,   // OPEN + n for group n = 1..14
  CLOSE = 54,  // CLOSE + n for group n = 1..14
  // No program holds this: OpcodeOf's answer for a unit that is no opcode
  // (27, 39, 54, above 68).
  BADOP = 0xFFFF,
};

// What a node does, whatever its exact opcode.
enum class NodeKind : uint8_t {
  kEnd,        // END: the match is complete
  kAssertion,  // BOL EOL BOLML EOLML BOUND NOTBOUND: a test that consumes nothing
  kEmpty,      // NOTHING COMMENT: passes and consumes nothing
  kOneChar,    // one character tested on its own: ANY, the classes, ANYDIGIT .. NOTSPACE
  kLineChar,   // ANYML: one character that is no line break (looks at two units)
  kLiteral,    // EXACTLY EXACTLY_CI: the operand's characters in a row
  kBackRef,    // BSUBEXP BSUBEXP_CI: the text of a group again
  kBranch,     // BRANCH: one alternative; a chain of them offers each in turn
  kBack,       // BACK: links a loop's end back to its start
  kRepeat,     // STAR PLUS BRACES and their non-greedy forms over one operand node
  kLoopEntry,  // LOOPENTRY: opens a counted loop
  kLoop,       // LOOP LOOPNG: decides on another pass of a counted loop
  kOpen,       // OPEN + n: group n starts
  kClose,      // CLOSE + n: group n ends
  kInvalid,    // no opcode, or one the compiler never emits
};

// What follows a node's head.
enum class OperandLayout : uint8_t {
  kNone,
  kText,        // U+0000-terminated characters (literals, class member lists)
  kTinySet,     // three characters
  kGroup,       // one unit: the group number
  kCounts,      // min, max (32 bits each); the operand node follows as a node of its own
  kLoopCounts,  // min, max, offset of the body's first node (32 bits each)
};

struct OpcodeInfo {
  const char16_t* name;  // the dump's text; OPEN and CLOSE add "[n]"; nullptr: no opcode
  NodeKind kind;
  OperandLayout operand;
  Opcode folded;  // what OpcodeOf answers
};

inline constexpr int32_t kOpcodeCount = CLOSE + 15;  // 0 .. CLOSE + 14

namespace detail {
constexpr auto MakeOpcodeTable() {
  struct Table {
    OpcodeInfo info[kOpcodeCount + 1];  // the last entry: no opcode
  } t{};
  for (auto& i : t.info) i = {nullptr, NodeKind::kInvalid, OperandLayout::kNone, BADOP};
  using K = NodeKind;
  using L = OperandLayout;
  auto set = [&t](int op, const char16_t* name, K kind, L operand = L::kNone) {
    const Opcode folded = kind == K::kOpen      ? OPEN
                          : kind == K::kClose   ? CLOSE
                          : kind == K::kInvalid ? BADOP
                                                : static_cast<Opcode>(op);
    t.info[op] = {name, kind, operand, folded};
  };
  set(END, u"END", K::kEnd);
  set(BOL, u"BOL", K::kAssertion);
  set(EOL, u"EOL", K::kAssertion);
  set(ANY, u"ANY", K::kOneChar);
  set(ANYOF, u"ANYOF", K::kOneChar, L::kText);
  set(ANYBUT, u"ANYBUT", K::kOneChar, L::kText);
  set(BRANCH, u"BRANCH", K::kBranch);
  set(BACK, u"BACK", K::kBack);
  set(EXACTLY, u"EXACTLY", K::kLiteral, L::kText);
  set(NOTHING, u"NOTHING", K::kEmpty);
  set(STAR, u"STAR", K::kRepeat);
  set(PLUS, u"PLUS", K::kRepeat);
  set(ANYDIGIT, u"ANYDIGIT", K::kOneChar);
  set(NOTDIGIT, u"NOTDIGIT", K::kOneChar);
  set(ANYLETTER, u"ANYLETTER", K::kOneChar);
  set(NOTLETTER, u"NOTLETTER", K::kOneChar);
  set(ANYSPACE, u"ANYSPACE", K::kOneChar);
  set(NOTSPACE, u"NOTSPACE", K::kOneChar);
  set(BRACES, u"BRACES", K::kRepeat, L::kCounts);
  set(COMMENT, u"COMMENT", K::kEmpty);
  set(EXACTLY_CI, u"EXACTLY/CI", K::kLiteral, L::kText);
  set(ANYOF_CI, u"ANYOF/CI", K::kOneChar, L::kText);
  set(ANYBUT_CI, u"ANYBUT/CI", K::kOneChar, L::kText);
  set(LOOPENTRY, u"LOOPENTRY", K::kLoopEntry);
  set(LOOP, u"LOOP", K::kLoop, L::kLoopCounts);
  set(ANYOFTINYSET, u"ANYOFTINYSET", K::kInvalid, L::kTinySet);
  set(ANYBUTTINYSET, u"ANYBUTTINYSET", K::kInvalid, L::kTinySet);
  set(BSUBEXP, u"BSUBEXP", K::kBackRef, L::kGroup);
  set(BSUBEXP_CI, u"BSUBEXP/CI", K::kBackRef, L::kGroup);
  set(STARNG, u"STARNG", K::kRepeat);
  set(PLUSNG, u"PLUSNG", K::kRepeat);
  set(BRACESNG, u"BRACESNG", K::kRepeat, L::kCounts);
  set(LOOPNG, u"LOOPNG", K::kLoop, L::kLoopCounts);
  set(BOLML, u"BOLML", K::kAssertion);
  set(EOLML, u"EOLML", K::kAssertion);
  set(ANYML, u"ANYML", K::kLineChar);
  set(BOUND, u"BOUND", K::kAssertion);
  set(NOTBOUND, u"NOTBOUND", K::kAssertion);
  for (int n = 1; n <= 14; ++n) {
    set(OPEN + n, u"OPEN", K::kOpen);
    set(CLOSE + n, u"CLOSE", K::kClose);
  }
  return t;
}
inline constexpr auto kOpcodeTable = MakeOpcodeTable();

// The folded opcodes alone, for the matcher's switch at every node: a
// look-up in a dense array of units costs less than one in the table above.
constexpr auto MakeFoldedTable() {
  struct Table {
    Opcode folded[kOpcodeCount + 1];
  } t{};
  for (int32_t op = 0; op <= kOpcodeCount; ++op) t.folded[op] = kOpcodeTable.info[op].folded;
  return t;
}
inline constexpr auto kFoldedTable = MakeFoldedTable();
}  // namespace detail

// The description of the opcode `op` (any unit: one that is no opcode gets
// a nameless entry of kind kInvalid).
constexpr const OpcodeInfo& InfoOf(char16_t op) {
  return detail::kOpcodeTable.info[op < kOpcodeCount ? op : kOpcodeCount];
}
constexpr NodeKind KindOf(char16_t op) {
  return InfoOf(op).kind;
}
// The opcode to switch over: the group nodes fold into OPEN and CLOSE, a
// unit that is no opcode (or one never emitted, for the matcher) becomes
// BADOP.
constexpr Opcode OpcodeOf(char16_t op) {
  return detail::kFoldedTable.folded[op < kOpcodeCount ? op : kOpcodeCount];
}

// The few predicates everything else uses.
constexpr bool IsRepeat(char16_t op) {
  return KindOf(op) == NodeKind::kRepeat;
}
constexpr bool IsBackRef(char16_t op) {
  return KindOf(op) == NodeKind::kBackRef;
}
constexpr bool IsOneChar(char16_t op) {
  return KindOf(op) == NodeKind::kOneChar;
}
// One-character nodes whose test does not read the case inversion.
constexpr bool IsCaseFixed(char16_t op) {
  switch (OpcodeOf(op)) {
    case ANY:
    case EXACTLY:
    case ANYDIGIT:
    case NOTDIGIT:
    case ANYLETTER:
    case NOTLETTER:
    case ANYSPACE:
    case NOTSPACE:
    case ANYOF:
    case ANYBUT:
      return true;
    default:
      return false;
  }
}
// Greedy forms of the repeats and of the counted loop.
constexpr bool IsGreedy(char16_t op) {
  return op == STAR || op == PLUS || op == BRACES || op == LOOP;
}
// The group number of an OPEN + n or CLOSE + n node (all OPEN nodes come
// before the first CLOSE node).
constexpr int32_t GroupOf(char16_t op) {
  static_assert(OPEN + 15 == CLOSE);
  return op < CLOSE ? op - OPEN : op - CLOSE;
}

inline constexpr int32_t kNodeHead = 3;    // opcode + next offset
inline constexpr int32_t kBracesHead = 7;  // head + min + max

inline int32_t ReadInt32(const char16_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 16));
}
inline void WriteInt32(char16_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<char16_t>(u & 0xFFFFu);
  p[1] = static_cast<char16_t>(u >> 16);
}

// Modifier bits of the object's modifiers and of the compiler's.
inline constexpr uint32_t kModI = 1;   // case-insensitive
inline constexpr uint32_t kModR = 2;   // Cyrillic ranges
inline constexpr uint32_t kModS = 4;   // dot matches line separators
inline constexpr uint32_t kModG = 8;   // greedy repetition
inline constexpr uint32_t kModM = 16;  // multi-line anchors
inline constexpr uint32_t kModX = 32;  // extended syntax

// Applies modifier letters ("i", "-g", "mX" ...: a "-" clears the letters
// after it) to a bit set; false at a letter that is no modifier, the
// letters before it applied.
bool ApplyModifierLetters(const std::u16string& AText, uint32_t& ABits);

// The sizing pass's placeholder node position: regcode holds it instead of
// a position in the program, every emission primitive then counts instead
// of writing, and hands it out as the position of the nodes it "appends".
inline constexpr int32_t kPlaceholder = -2;

// U+0000 produced by an escape (\x00, \x{0}, \x{}) or found in WordChars /
// SpaceChars. Operands are U+0000-terminated, so the compiler never writes
// a U+0000 into one. Since the input never holds U+0000 before its end (and
// every consuming node fails at the end), U+0000 can never be matched by a
// character node, and the compiler encodes it without any new opcode:
//   * in a class ([\x00a], [^\x00], ranges from \x00, \w/\s expansions) the
//     member U+0000 is simply left out of the member list: [\x00a] is
//     "ANYOF a", [^\x00] is "ANYBUT" with an EMPTY member list;
//   * a literal U+0000 (\x00 outside a class) becomes ANYOF (ANYOF_CI under
//     modifier i) with an EMPTY member list, a one-character node that
//     matches nothing, so every literal holding it matches nothing.
// The matcher needs no special case; it must only treat an empty member list
// (operand = a lone terminating 0) as the empty set: ANYOF/ANYOF_CI never
// pass, ANYBUT/ANYBUT_CI pass on every character before the end.

inline char16_t NodeOp(const char16_t* node) {
  return node[0];
}
inline int32_t NodeNextOffset(const char16_t* node) {
  return ReadInt32(node + 1);
}
inline const char16_t* NodeOperand(const char16_t* node) {
  return node + kNodeHead;
}

// Index of the node that follows the node at index `node` in match order, or
// kNoPos (-1) when its next offset is 0.
inline int32_t NextNodeIndex(const char16_t* program, int32_t node) {
  const int32_t off = NodeNextOffset(program + node);
  return off == 0 ? -1 : node + off;
}

// Operand layout of BRACES/BRACESNG (min, max at +3, +5; operand node at +7)
// and LOOP/LOOPNG (min, max, body offset at +3, +5, +7).
inline int32_t BracesMin(const char16_t* node) {
  return ReadInt32(node + kNodeHead);
}
inline int32_t BracesMax(const char16_t* node) {
  return ReadInt32(node + kNodeHead + 2);
}
inline int32_t LoopBodyOffset(const char16_t* node) {
  return ReadInt32(node + kNodeHead + 4);
}
inline constexpr int32_t kLoopSize = 9;  // LOOP/LOOPNG: head + min + max + body offset

// Units of the operand that follows the head of the node at `node` (for
// kCounts: the counts only, not the operand node after them), reading no
// further than `limit`; -1 when a text operand runs into `limit`.
inline int32_t OperandSize(const char16_t* node, const char16_t* limit) {
  switch (InfoOf(node[0]).operand) {
    case OperandLayout::kNone:
      return 0;
    case OperandLayout::kText: {
      const char16_t* p = node + kNodeHead;
      while (p < limit && *p != 0) ++p;
      return p < limit ? static_cast<int32_t>(p - node) - kNodeHead + 1 : -1;  // with the terminator
    }
    case OperandLayout::kTinySet:
      return 3;
    case OperandLayout::kGroup:
      return 1;
    case OperandLayout::kCounts:
      return kBracesHead - kNodeHead;
    case OperandLayout::kLoopCounts:
      return kLoopSize - kNodeHead;
  }
  return 0;
}

// The dump text of a valid opcode without the leading ':' ("OPEN[3]", ...),
// or an empty string for a code that is not an opcode (27, 39, 54, > 68).
std::u16string OpcodeName(char16_t op);

// The dump of a valid program (Dump's text, with the search hints `start`,
// `anchored` and the must-have literal at `must`, kNoPos for none) into
// `result`; false when it meets a code that is no opcode.
bool DumpProgram(const char16_t* prog, char16_t start, char16_t anchored, int32_t must,
                 std::u16string& result);

// Text-buffer helpers over U+0000-terminated buffers.
int32_t BufferLength(const char16_t* p);
int32_t ComparePrefix(const char16_t* a, const char16_t* b, int32_t n);
const char16_t* ScanChar(const char16_t* p, char16_t ch);  // nullptr = none

}  // namespace regexpr
