// Small helpers shared by the engine's tests: UTF-8 <-> UTF-16 for readable
// tables and failure messages, and one-call compile / dump / error capture.
#pragma once

#include <initializer_list>
#include <string>

#include "RegExpr.h"

namespace regexpr::testing {

// UTF-8 to UTF-16 (the tables are written in UTF-8, e.g. Cyrillic letters).
inline std::u16string U16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      n = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      n = 3;
    } else {
      cp = b & 0x07;
      n = 4;
    }
    for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// UTF-16 to UTF-8; U+0000 is shown as "\0" so that failures stay readable.
inline std::string U8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    const uint32_t cp = c;
    if (cp == 0) {
      out += "\\0";
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The dump lines joined, each followed by CR LF as Dump writes them.
inline std::string Lines(std::initializer_list<const char*> lines) {
  std::string out;
  for (const char* line : lines) out += std::string(line) + "\r\n";
  return out;
}

// Dump of `expr` (UTF-8) on a new object after applying `modifiers`.
inline std::string DumpOf(const std::string& expr, const std::string& modifiers = "") {
  TRegExpr r;
  r.SetModifierStr(U16(modifiers));
  r.SetExpression(U16(expr));
  return U8(r.Dump());
}

struct Failure {
  int32_t code = 0;  // 0: nothing was raised
  int32_t pos = 0;
  std::string message;
};

// The error raised when compiling `expr` under `modifiers`.
inline Failure CompileFailure(const std::string& expr, const std::string& modifiers = "") {
  TRegExpr r;
  r.SetModifierStr(U16(modifiers));
  r.SetExpression(U16(expr));
  try {
    r.Compile();
  } catch (const ERegExpr& e) {
    return {e.ErrorCode, e.CompilerErrorPos, U8(e.Message())};
  }
  return {};
}

}  // namespace regexpr::testing
