// Engine-internal: the compiled program's format and the text-buffer helpers
// shared by the compiler, the matcher and the dump.
//
// A program is a flat array of 16-bit units. Unit 0 holds ProgramSignature;
// nodes follow back to back: opcode (1 unit), signed 32-bit next offset
// (2 units, low half first), then the operand.
#pragma once

#include <cstdint>
#include <string>

namespace regexpr {

inline constexpr char16_t ProgramSignature = 216;

// Largest count stored in a program; as a maximum it means "unlimited".
inline constexpr int32_t kMaxCount = 2147483646;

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
  ANYOFTINYSET = 25,
  ANYBUTTINYSET = 26,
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
};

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

// Modifier bits of fModifiers, fCompModifiers and fProgModifiers.
inline constexpr uint32_t kModI = 1;   // case-insensitive
inline constexpr uint32_t kModR = 2;   // Cyrillic ranges
inline constexpr uint32_t kModS = 4;   // dot matches line separators
inline constexpr uint32_t kModG = 8;   // greedy repetition
inline constexpr uint32_t kModM = 16;  // multi-line anchors
inline constexpr uint32_t kModX = 32;  // extended syntax

// The sizing pass's placeholder node position ("regcode designates
// regdummy"): every emission primitive counts instead of writing when regcode
// holds it, and hands it out as the position of the nodes it "appends".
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

// The dump text of a valid opcode without the leading ':' ("OPEN[3]", ...),
// or an empty string for a code that is not an opcode (27, 39, 54, > 68).
std::u16string OpcodeName(char16_t op);

// Text-buffer helpers over U+0000-terminated buffers.
int32_t BufferLength(const char16_t* p);
int32_t ComparePrefix(const char16_t* a, const char16_t* b, int32_t n);
const char16_t* ScanChar(const char16_t* p, char16_t ch);  // nullptr = none

}  // namespace regexpr
