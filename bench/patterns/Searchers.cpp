#include "Searchers.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <immintrin.h>
#include <pcre2.h>
#include <re2/re2.h>

#include <boost/regex.hpp>
#include <cstring>
#include <stdexcept>

#include "RegExpr.h"

namespace patternbench {
namespace {

// --- Ours: one TRegExpr per pattern, ExecView (the text searched in
// place) or Exec (the text copied into the object first), then ExecNext.
class Ours : public Searcher {
 public:
  explicit Ours(bool copy) : copy_(copy) {}
  std::string Prepare(const Kind& kind) override {
    const std::string expr = kind.expr, modifiers = kind.modifiers;
    try {
      r_.SetModifierStr(std::u16string(modifiers.begin(), modifiers.end()));
      r_.SetExpression(std::u16string(expr.begin(), expr.end()));
      r_.Compile();
    } catch (const regexpr::ERegExpr& e) {
      return e.what();
    }
    return {};
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.wide, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.wideLines.size(); ++i) Search(h.wideLines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(const std::u16string& text, uint64_t base, Sink& sink) {
    try {
      for (bool found = copy_ ? r_.Exec(text) : r_.ExecView(text); found; found = r_.ExecNext()) {
        const uint64_t start = base + static_cast<uint64_t>(r_.MatchStart(0) - 1);
        sink.Add(start, start + static_cast<uint64_t>(r_.MatchLength(0)));
      }
    } catch (const regexpr::ERegExpr& e) {
      throw std::runtime_error(e.what());
    }
  }
  bool copy_;
  regexpr::TRegExpr r_;
};

// --- PCRE2 on the bytes (no UTF mode: the text is ASCII), with or without
// its JIT compiler.
class Pcre2 : public Searcher {
 public:
  explicit Pcre2(bool jit) : jit_(jit) {}
  ~Pcre2() override {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
    pcre2_code_free(code_);
  }
  std::string Prepare(const Kind& kind) override {
    const Flags f = Flags::Of(kind.modifiers);
    uint32_t options = PCRE2_DOLLAR_ENDONLY;  // $ outside m: the very end only, as ours
    if (f.i) options |= PCRE2_CASELESS;
    if (f.m) options |= PCRE2_MULTILINE;
    if (f.s) options |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kind.expr), PCRE2_ZERO_TERMINATED, options, &error,
                          &offset, nullptr);
    if (code_ == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(error, message, sizeof message);
      return reinterpret_cast<const char*>(message);
    }
    if (jit_ && pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE) != 0) return "JIT compilation failed";
    data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    if (jit_) {
      stack_ = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
      pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
    return {};
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.bytes, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.lines.size(); ++i) Search(h.lines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(std::string_view text, uint64_t base, Sink& sink) {
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    const uint32_t options = jit_ ? 0 : PCRE2_NO_JIT;
    for (size_t start = 0; start <= text.size();) {
      const int rc = pcre2_match(code_, subject, text.size(), start, options, data_, context_);
      if (rc == PCRE2_ERROR_NOMATCH) break;
      if (rc < 0) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(rc, message, sizeof message);
        throw std::runtime_error(reinterpret_cast<const char*>(message));
      }
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data_);
      sink.Add(base + v[0], base + v[1]);
      start = v[1] + (v[0] == v[1] ? 1 : 0);
    }
  }
  bool jit_;
  pcre2_code* code_ = nullptr;
  pcre2_match_data* data_ = nullptr;
  pcre2_match_context* context_ = nullptr;
  pcre2_jit_stack* stack_ = nullptr;
};

// --- RE2 on the bytes as Latin-1 (the text is ASCII), the flags in front
// of the pattern.
class Re2 : public Searcher {
 public:
  std::string Prepare(const Kind& kind) override {
    if (kind.backReference) return "n/a (no back-references)";
    const Flags f = Flags::Of(kind.modifiers);
    std::string flags;
    if (f.i) flags += 'i';
    if (f.m) flags += 'm';
    if (f.s) flags += 's';
    const std::string pattern = (flags.empty() ? "" : "(?" + flags + ")") + kind.expr;
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    options.set_max_mem(256 << 20);
    re_ = std::make_unique<RE2>(pattern, options);
    if (!re_->ok()) return re_->error();
    return {};
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.bytes, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.lines.size(); ++i) Search(h.lines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(std::string_view text, uint64_t base, Sink& sink) {
    const re2::StringPiece subject(text.data(), text.size());
    re2::StringPiece m;
    for (size_t start = 0; start <= text.size();) {
      if (!re_->Match(subject, start, text.size(), RE2::UNANCHORED, &m, 1)) break;
      const auto s = static_cast<size_t>(m.data() - text.data());
      const size_t e = s + m.size();
      sink.Add(base + s, base + e);
      start = e + (s == e ? 1 : 0);
    }
  }
  std::unique_ptr<RE2> re_;
};

// --- Boost.Regex (Perl syntax) on the bytes; the modifiers as syntax
// options (Perl syntax makes ^ and $ multi-line unless told otherwise).
class Boost : public Searcher {
 public:
  std::string Prepare(const Kind& kind) override {
    const Flags f = Flags::Of(kind.modifiers);
    boost::regex::flag_type flags = boost::regex::perl;
    if (f.i) flags |= boost::regex::icase;
    if (!f.m) flags |= boost::regex::no_mod_m;
    flags |= f.s ? boost::regex::mod_s : boost::regex::no_mod_s;
    try {
      re_.assign(kind.expr, flags);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.bytes, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.lines.size(); ++i) Search(h.lines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(std::string_view text, uint64_t base, Sink& sink) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    boost::cmatch m;
    for (size_t start = 0; start <= text.size();) {
      // The text before `start` is context for \b and ^.
      const auto flags = start > 0 ? boost::match_default | boost::match_prev_avail : boost::match_default;
      if (!boost::regex_search(begin + start, end, m, re_, flags)) break;
      const auto s = static_cast<size_t>(m[0].first - begin);
      const auto e = static_cast<size_t>(m[0].second - begin);
      sink.Add(base + s, base + e);
      start = e + (s == e ? 1 : 0);
    }
  }
  boost::regex re_;
};

// --- The memory's speed for comparison: a scan for a unit that never
// occurs, over the 16-bit text (16 units per comparison with AVX2, 64 per
// round; SSE2 without it) or over the bytes (memchr). The pattern is not
// used; every "match" would be an occurrence of U+0001.

__attribute__((target("avx2"))) const char16_t* FindUnitAvx2(const char16_t* p, const char16_t* end,
                                                             char16_t c) {
  const __m256i n = _mm256_set1_epi16(static_cast<short>(c));
  for (; end - p >= 64; p += 64) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i a = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_loadu_si256(v), n),
                                      _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 1), n));
    const __m256i b = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_loadu_si256(v + 2), n),
                                      _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 3), n));
    const __m256i any = _mm256_or_si256(a, b);
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

const char16_t* FindUnitSse2(const char16_t* p, const char16_t* end, char16_t c) {
  const __m128i n = _mm_set1_epi16(static_cast<short>(c));
  for (; end - p >= 16; p += 16) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), n);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), n);
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

class UnitScan : public Searcher {
 public:
  explicit UnitScan(bool wide) : wide_(wide) {}
  std::string Prepare(const Kind&) override { return {}; }
  void Whole(const Haystack& h, Sink& sink) override {
    if (wide_) {
      static const bool avx2 = __builtin_cpu_supports("avx2");
      const char16_t* const begin = h.wide.data();
      const char16_t* const end = begin + h.wide.size();
      for (const char16_t* p = begin;; ++p) {
        p = avx2 ? FindUnitAvx2(p, end, 1) : FindUnitSse2(p, end, 1);
        if (p == end) break;
        sink.Add(static_cast<uint64_t>(p - begin), static_cast<uint64_t>(p - begin) + 1);
      }
    } else {
      const char* const begin = h.bytes.data();
      const char* const end = begin + h.bytes.size();
      for (const char* p = begin; p != end; ++p) {
        p = static_cast<const char*>(std::memchr(p, 1, static_cast<size_t>(end - p)));
        if (p == nullptr) break;
        sink.Add(static_cast<uint64_t>(p - begin), static_cast<uint64_t>(p - begin) + 1);
      }
    }
  }
  void Lines(const Haystack& h, Sink& sink) override { Whole(h, sink); }

 private:
  bool wide_;
};

}  // namespace

const std::vector<EngineInfo>& Engines() {
  static const std::vector<EngineInfo> engines = {{"ours", "ours"},           {"ours-exec", "ours-Exec"},
                                                  {"pcre2-jit", "PCRE2-JIT"}, {"pcre2-jit16", "JIT-16"},
                                                  {"pcre2", "PCRE2"},         {"re2", "RE2"},
                                                  {"boost", "Boost"}};
  return engines;
}

std::unique_ptr<Searcher> MakeSearcher(std::string_view id) {
  if (id == "ours") return std::make_unique<Ours>(false);
  if (id == "ours-exec") return std::make_unique<Ours>(true);
  if (id == "pcre2-jit") return std::make_unique<Pcre2>(true);
  if (id == "pcre2-jit16") return MakePcre2Wide();
  if (id == "pcre2") return std::make_unique<Pcre2>(false);
  if (id == "re2") return std::make_unique<Re2>();
  if (id == "boost") return std::make_unique<Boost>();
  if (id == "scan16") return std::make_unique<UnitScan>(true);
  if (id == "memchr") return std::make_unique<UnitScan>(false);
  return nullptr;
}

}  // namespace patternbench
