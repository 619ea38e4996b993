// PCRE2 as a peer of the engine in its tests, fuzz targets and benchmarks:
// one compiled expression over 8-bit (char) or 16-bit (char16_t) text, with
// or without the JIT compiler, and every match found as the engine's
// Exec/ExecNext loop finds them.
#pragma once

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 0  // the width-suffixed names only
#endif
#include <pcre2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Flags.h"

namespace peers {

struct Pcre2Settings {
  Flags flags;
  // "$" outside multi-line mode matches at the very end only, as the
  // engine's does.
  bool dollarEndOnly = true;
  // Without its shortcuts (they change no result) PCRE2's match limit
  // stands for the work of a plain backtracking search.
  bool plainBacktracking = false;
  bool jit = false;
  size_t jitStackBytes = 8 << 20;  // the most the JIT stack may grow to
  uint32_t matchLimit = 0;         // 0: PCRE2's default
  uint32_t groups = 1;             // the ovector's pairs; 0: one per group of the pattern

  uint32_t Options() const {
    uint32_t options = 0;
    if (flags.caseless) options |= PCRE2_CASELESS;
    if (flags.multiline) options |= PCRE2_MULTILINE;
    if (flags.dotAll) options |= PCRE2_DOTALL;
    if (dollarEndOnly) options |= PCRE2_DOLLAR_ENDONLY;
    if (plainBacktracking)
      options |= PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR;
    return options;
  }
};

namespace detail {

// PCRE2's functions and types for one code unit width.
template <class Char>
struct Pcre2Api;

#define PEERS_PCRE2_API(W, CHAR)                                                             \
  template <>                                                                                \
  struct Pcre2Api<CHAR> {                                                                    \
    using Code = pcre2_code_##W;                                                             \
    using Data = pcre2_match_data_##W;                                                       \
    using Context = pcre2_match_context_##W;                                                 \
    using Stack = pcre2_jit_stack_##W;                                                       \
    using Subject = PCRE2_SPTR##W;                                                           \
    using Unit = PCRE2_UCHAR##W;                                                             \
    static constexpr auto compile = &pcre2_compile_##W;                                      \
    static constexpr auto jitCompile = &pcre2_jit_compile_##W;                               \
    static constexpr auto match = &pcre2_match_##W;                                          \
    static constexpr auto jitMatch = &pcre2_jit_match_##W;                                   \
    static constexpr auto createData = &pcre2_match_data_create_##W;                         \
    static constexpr auto createDataFromPattern = &pcre2_match_data_create_from_pattern_##W; \
    static constexpr auto ovector = &pcre2_get_ovector_pointer_##W;                          \
    static constexpr auto createContext = &pcre2_match_context_create_##W;                   \
    static constexpr auto setMatchLimit = &pcre2_set_match_limit_##W;                        \
    static constexpr auto createStack = &pcre2_jit_stack_create_##W;                         \
    static constexpr auto assignStack = &pcre2_jit_stack_assign_##W;                         \
    static constexpr auto errorMessage = &pcre2_get_error_message_##W;                       \
    static constexpr auto freeCode = &pcre2_code_free_##W;                                   \
    static constexpr auto freeData = &pcre2_match_data_free_##W;                             \
    static constexpr auto freeContext = &pcre2_match_context_free_##W;                       \
    static constexpr auto freeStack = &pcre2_jit_stack_free_##W;                             \
  };

PEERS_PCRE2_API(8, char)
PEERS_PCRE2_API(16, char16_t)
#undef PEERS_PCRE2_API

}  // namespace detail

template <class Char>
class Pcre2 {
  using Api = detail::Pcre2Api<Char>;

 public:
  using Text = std::basic_string_view<Char>;

  Pcre2() = default;
  Pcre2(const Pcre2&) = delete;
  Pcre2& operator=(const Pcre2&) = delete;
  ~Pcre2() { Release(); }

  // Compiles `pattern`: an empty string, or why it cannot (PCRE2's message).
  std::string Compile(Text pattern, const Pcre2Settings& settings) {
    Release();
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = Api::compile(reinterpret_cast<typename Api::Subject>(pattern.data()), pattern.size(),
                         settings.Options(), &error, &offset, nullptr);
    if (code_ == nullptr) return Message(error);
    matchOptions_ = settings.jit ? 0 : PCRE2_NO_JIT;
    if (settings.jit) {
      if (Api::jitCompile(code_, PCRE2_JIT_COMPLETE) != 0) {
        Release();
        return "JIT compilation failed";
      }
      stack_ = Api::createStack(32 * 1024, settings.jitStackBytes, nullptr);
      jit_ = true;
    }
    data_ = settings.groups == 0 ? Api::createDataFromPattern(code_, nullptr)
                                 : Api::createData(settings.groups, nullptr);
    if (stack_ != nullptr || settings.matchLimit != 0) {
      context_ = Api::createContext(nullptr);
      if (stack_ != nullptr) Api::assignStack(context_, nullptr, stack_);
      if (settings.matchLimit != 0) Api::setMatchLimit(context_, settings.matchLimit);
    }
    return {};
  }
  bool Compiled() const { return code_ != nullptr; }

  // One search from unit `start`: PCRE2's answer (> 0: the groups set plus
  // one, 0: more groups than the ovector holds, PCRE2_ERROR_NOMATCH, or
  // another error).
  int Match(Text subject, size_t start) {
    // JIT code runs through PCRE2's direct entry, as a program that asked
    // for JIT would call it (pcre2_match adds checks on every call).
    if (jit_)
      return Api::jitMatch(code_, reinterpret_cast<typename Api::Subject>(subject.data()), subject.size(),
                           start, 0, data_, context_);
    return Api::match(code_, reinterpret_cast<typename Api::Subject>(subject.data()), subject.size(), start,
                      matchOptions_, data_, context_);
  }
  // The last match's groups: group n from [2n] to [2n + 1], PCRE2_UNSET
  // where it took no part.
  const PCRE2_SIZE* Ovector() const { return Api::ovector(data_); }

  // Every match, leftmost-first, each search from where the last match
  // ended (one unit later after an empty match), as onMatch(ovector, rc).
  // Returns 0, or PCRE2's error code where a search failed.
  template <class OnMatch>
  int ForEach(Text subject, OnMatch&& onMatch) {
    for (size_t start = 0; start <= subject.size();) {
      const int rc = Match(subject, start);
      if (rc == PCRE2_ERROR_NOMATCH) return 0;
      if (rc < 0) return rc;
      const PCRE2_SIZE* v = Ovector();
      onMatch(v, rc);
      start = v[1] + (v[0] == v[1] ? 1 : 0);
    }
    return 0;
  }

  static std::string Message(int code) {
    typename Api::Unit text[256];
    const int n = Api::errorMessage(code, text, 256);
    if (n < 0) return "PCRE2 error " + std::to_string(code);
    std::string message;
    for (int i = 0; i < n; ++i) message += static_cast<char>(text[i]);  // PCRE2's messages are ASCII
    return message;
  }

 private:
  void Release() {
    Api::freeContext(context_);
    Api::freeStack(stack_);
    Api::freeData(data_);
    Api::freeCode(code_);
    context_ = nullptr;
    stack_ = nullptr;
    data_ = nullptr;
    code_ = nullptr;
    jit_ = false;
  }

  typename Api::Code* code_ = nullptr;
  typename Api::Data* data_ = nullptr;
  typename Api::Context* context_ = nullptr;
  typename Api::Stack* stack_ = nullptr;
  uint32_t matchOptions_ = 0;
  bool jit_ = false;
};

}  // namespace peers
