// Engine-internal: the compiled program's format and the text-buffer helpers
// shared by the compiler, the matcher and the dump.
//
// A program is a flat array of 16-bit units. Unit 0 holds ProgramSignature;
// nodes follow back to back: opcode (1 unit), signed 32-bit next offset
// (2 units, low half first), then the operand.
#pragma once

#include <cstdint>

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

inline constexpr int32_t kNodeHead = 3;  // opcode + next offset
inline constexpr int32_t kBracesHead = 7;  // head + min + max

inline int32_t ReadInt32(const char16_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 16));
}
inline void WriteInt32(char16_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<char16_t>(u & 0xFFFFu);
  p[1] = static_cast<char16_t>(u >> 16);
}

inline char16_t NodeOp(const char16_t* node) { return node[0]; }
inline int32_t NodeNextOffset(const char16_t* node) { return ReadInt32(node + 1); }
inline const char16_t* NodeOperand(const char16_t* node) { return node + kNodeHead; }

// Text-buffer helpers over U+0000-terminated buffers.
int32_t BufferLength(const char16_t* p);
int32_t ComparePrefix(const char16_t* a, const char16_t* b, int32_t n);
const char16_t* ScanChar(const char16_t* p, char16_t ch);  // nullptr = none

}  // namespace regexpr
