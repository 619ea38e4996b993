// Shared by the fuzz targets: turning libFuzzer's bytes into the engine's
// 16-bit texts and settings, and reporting a broken invariant.
//
// Input layout: a few option bytes, then fields separated by a 0x00 byte. A
// field's bytes map to code units one by one: 0x01-0x7F are themselves,
// 0x80-0xFF pick units that exercise the engine (U+0000 inside a text, case
// pairs beyond ASCII, the Cyrillic range ends, line and paragraph separators,
// the U+20AC cut-off of the case mapping, surrogates, U+FFFF).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "RegExpr.h"

namespace fuzz {

inline char16_t UnitOf(uint8_t b) {
  static const char16_t kHigh[] = {
      0x0000, 0x00E9, 0x00C9, 0x0430, 0x044F, 0x0410, 0x042F, 0x0451, 0x0401, 0x2028, 0x2029,
      0x20AC, 0x20AB, 0xFFFF, 0xD800, 0xDC00, 0x0085, 0x00FF, 0x0178, 0x0131, 0x0130, 0x017F,
      0x212A, 0x03A3, 0x03C3, 0x03C2, 0x1E9E, 0x00DF, 0x0435, 0x0436, 0x0415, 0x0416,
  };
  constexpr unsigned kCount = sizeof(kHigh) / sizeof(kHigh[0]);
  if (b < 0x80) return b;
  const unsigned i = b - 0x80u;
  if (i < kCount) return kHigh[i];
  return static_cast<char16_t>(0x0100 + (i - kCount));  // Latin Extended-A case pairs and beyond
}

// Splits the bytes after the option bytes into fields.
class Fields {
 public:
  Fields(const uint8_t* data, size_t size, size_t optionBytes) {
    for (size_t i = 0; i < optionBytes; ++i) options_.push_back(i < size ? data[i] : 0);
    std::u16string field;
    bool any = false;
    for (size_t i = optionBytes; i < size; ++i) {
      any = true;
      if (data[i] == 0) {
        fields_.push_back(field);
        field.clear();
      } else {
        field += UnitOf(data[i]);
      }
    }
    if (any) fields_.push_back(field);
  }

  uint8_t Option(size_t i) const { return i < options_.size() ? options_[i] : 0; }
  bool Has(size_t i) const { return i < fields_.size(); }
  std::u16string Get(size_t i) const { return Has(i) ? fields_[i] : std::u16string(); }

 private:
  std::vector<uint8_t> options_;
  std::vector<std::u16string> fields_;
};

inline std::string Printable(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\x{%x}", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

// A broken invariant: print what and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond, what)                                     \
  do {                                                             \
    if (!(cond)) ::fuzz::Fail(std::string(#cond) + ": " + (what)); \
  } while (0)

// The codes that compiling an expression may raise: syntax errors only.
// 100 needs a missing text, 114 and 119 are the compiler's internal checks
// (114 is also the sizing and emitting passes disagreeing).
inline const std::set<int32_t>& CompileErrorCodes() {
  static const std::set<int32_t> codes = {
      regexpr::kErrTooManyGroups,   regexpr::kErrGroupNotClosed,     regexpr::kErrGroupNotOpened,
      regexpr::kErrJunkAtEnd,       regexpr::kErrEmptyRepeatOperand, regexpr::kErrNestedQuantifier,
      regexpr::kErrBadHexDigit,     regexpr::kErrBadClassRange,      regexpr::kErrClassTrailingEscape,
      regexpr::kErrNoHexCode,       regexpr::kErrHexCodeTooBig,      regexpr::kErrClassNotClosed,
      regexpr::kErrQuantifierAlone, regexpr::kErrTrailingEscape,     regexpr::kErrCountTooBig,
      regexpr::kErrMinAboveMax,     regexpr::kErrCommentNotClosed,   regexpr::kErrBadModifierGroup};
  return codes;
}

// Case-inversion functions the targets pick from by an option.
inline regexpr::TRegExprInvertCaseFunction InvertCaseChoice(unsigned choice) {
  switch (choice % 4) {
    case 1:  // no case at all
      return [](char16_t c) { return c; };
    case 2:  // a hostile function: letters invert to U+0000
      return [](char16_t c) -> char16_t {
        const char16_t other = regexpr::TRegExpr::InvertCaseFunction(c);
        return other == c ? c : char16_t{0};
      };
    case 3:  // not an involution, and reaches U+0000 from U+0001
      return [](char16_t c) { return static_cast<char16_t>(c - 1); };
    default:
      return {};  // the default mapping
  }
}

// Applies the settings fields [first, first + 4): word characters, space
// characters, line separators, paired separator, each only when its bit is
// set in `mask`. A refused paired separator (128, the only error allowed
// here) leaves the previous pair.
inline void ApplySettings(regexpr::TRegExpr& r, const Fields& f, size_t first, unsigned mask) {
  if (mask & 1) r.SetWordChars(f.Get(first));
  if (mask & 2) r.SetSpaceChars(f.Get(first + 1));
  if (mask & 4) r.SetLineSeparators(f.Get(first + 2));
  if (mask & 8) {
    try {
      r.SetLinePairedSeparator(f.Get(first + 3));
    } catch (const regexpr::ERegExpr& e) {
      FUZZ_CHECK(e.ErrorCode == regexpr::kErrBadPairedSeparator,
                 "paired separator raised " + std::to_string(e.ErrorCode));
    }
  }
}

// Applies a modifier string; only 1013 (a letter outside i, r, s, g, m, x
// and '-') may be raised.
inline void ApplyModifierStr(regexpr::TRegExpr& r, const std::u16string& s) {
  try {
    r.SetModifierStr(s);
  } catch (const regexpr::ERegExpr& e) {
    FUZZ_CHECK(e.ErrorCode == regexpr::kErrBadModifierLetter,
               "modifier string raised " + std::to_string(e.ErrorCode));
  }
}

// The engine's view of a text: up to its first U+0000.
inline std::u16string EngineText(const std::u16string& s) {
  const size_t nul = s.find(u'\0');
  return nul == std::u16string::npos ? s : s.substr(0, nul);
}

}  // namespace fuzz
