/*
 * Puts several regex engines, plus two plain memory scans, behind the Searcher interface so that
 * their passes can be compared. MakeSearcher turns an id into an adapter; its Prepare has to
 * succeed before Whole or Lines runs. Whole searches the text as one piece with base 0, while the
 * engines' Lines searches each line separately with that line's start as base. Each adapter
 * converts its engine's positions to zero-based, end-exclusive haystack offsets before Sink::Add,
 * so equal matches in equal order give equal hashes.
 */
#include "Searchers.h"

#include <immintrin.h>

#include <boost/regex.hpp>
#include <cstring>
#include <stdexcept>

#include "ModifierFlags.h"
#include "Pcre2.h"
#include "Re2.h"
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
    // The interface promises std::runtime_error for a failed search, so the engine's own exception
    // type is translated here.
    try {
      // Only the first call receives the text; ExecNext goes on from the state kept in r_. In the
      // ExecView case the text must therefore stay alive and unchanged until the loop ends.
      for (bool found = copy_ ? r_.Exec(text) : r_.ExecView(text); found; found = r_.ExecNext()) {
        // MatchStart counts from 1. A match of length 3 at the first unit of a line with base 40
        // has MatchStart 1 and is added as (40, 43).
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

// The kind's modifiers i, m and s.
peers::Flags FlagsOf(const Kind& kind) {
  const auto f = regexpr::testing::ModifierFlags::Parse(kind.modifiers);
  return {f.i, f.m, f.s};
}

// --- PCRE2 on the bytes (no UTF mode: the text is ASCII) with or without
// its JIT compiler, or with it on the 16-bit text, the same units ours
// searches.
template <class Char>
class Pcre2 : public Searcher {
 public:
  explicit Pcre2(bool jit) : jit_(jit) {}
  std::string Prepare(const Kind& kind) override {
    peers::Pcre2Settings settings;
    // The settings not assigned here keep their defaults: $ outside m matches at the very end
    // only, and the ovector holds one pair, which is all that Search reads.
    settings.flags = FlagsOf(kind);
    settings.jit = jit_;
    const std::string expr = kind.expr;
    return pcre2_.Compile(std::basic_string<Char>(expr.begin(), expr.end()), settings);
  }
  void Whole(const Haystack& h, Sink& sink) override {
    // The choice has to be made at compile time: a string view of one character type cannot be
    // built from a string of the other, so the branch not taken would not compile.
    if constexpr (sizeof(Char) == 1)
      Search(h.bytes, 0, sink);
    else
      Search(h.wide, 0, sink);
  }
  void Lines(const Haystack& h, Sink& sink) override {
    // One index serves lines, wideLines and lineStarts, so the three must have an entry for each
    // line, in the same order.
    for (size_t i = 0; i < h.lines.size(); ++i) {
      if constexpr (sizeof(Char) == 1)
        Search(h.lines[i], h.lineStarts[i], sink);
      else
        Search(h.wideLines[i], h.lineStarts[i], sink);
    }
  }

 private:
  void Search(std::basic_string_view<Char> text, uint64_t base, Sink& sink) {
    // ForEach returns 0 when the matches run out and a negative code when a search failed. Matches
    // found before a failure are already in the sink when the exception is thrown.
    const int rc =
        pcre2_.ForEach(text, [&](const PCRE2_SIZE* v, int) { sink.Add(base + v[0], base + v[1]); });
    if (rc < 0) throw std::runtime_error(peers::Pcre2<Char>::Message(rc));
  }
  bool jit_;
  peers::Pcre2<Char> pcre2_;
};

// --- RE2 on the bytes as Latin-1 (the text is ASCII), the flags in front
// of the pattern.
class Re2 : public Searcher {
 public:
  std::string Prepare(const Kind& kind) override {
    if (kind.backReference) return "n/a (no back-references)";
    peers::Re2Settings settings;
    settings.flags = FlagsOf(kind);
    // In Latin-1 every byte is one character, so RE2 has no UTF-8 sequences to decode.
    settings.latin1 = true;
    // This is 256 MiB, RE2's budget for the compiled program and the DFA's cached states together.
    // A small budget can make it drop states and rebuild them during a search.
    settings.maxMem = 256 << 20;
    return re_.Compile(kind.expr, settings);
  }
  void Whole(const Haystack& h, Sink& sink) override { Search(h.bytes, 0, sink); }
  void Lines(const Haystack& h, Sink& sink) override {
    for (size_t i = 0; i < h.lines.size(); ++i) Search(h.lines[i], h.lineStarts[i], sink);
  }

 private:
  void Search(std::string_view text, uint64_t base, Sink& sink) {
    re_.ForEach(text, [&](size_t start, size_t end) { sink.Add(base + start, base + end); });
  }
  peers::Re2 re_;
};

// --- Boost.Regex (Perl syntax) on the bytes; the modifiers as syntax
// options (Perl syntax makes ^ and $ multi-line unless told otherwise).
class Boost : public Searcher {
 public:
  std::string Prepare(const Kind& kind) override {
    const regexpr::testing::ModifierFlags f = regexpr::testing::ModifierFlags::Parse(kind.modifiers);
    boost::regex::flag_type flags = boost::regex::perl;
    if (f.i) flags |= boost::regex::icase;
    if (!f.m) flags |= boost::regex::no_mod_m;
    // One of the two is set in either case, because with neither Boost lets the match flags
    // decide, and by default the dot then matches a newline.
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
      // The iterators in m point into the text, so subtracting begin, not begin + start, gives
      // offsets from the start of the text.
      const auto s = static_cast<size_t>(m[0].first - begin);
      const auto e = static_cast<size_t>(m[0].second - begin);
      sink.Add(base + s, base + e);
      // Stepping past an empty match keeps the loop moving; the <= in its condition still allows
      // an empty match at the very end.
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
  // Four unaligned 32-byte loads cover 64 units, so a round runs only while that many are left and
  // never reads past end.
  for (; end - p >= 64; p += 64) {
    const auto* v = reinterpret_cast<const __m256i*>(p);
    const __m256i a = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_loadu_si256(v), n),
                                      _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 1), n));
    const __m256i b = _mm256_or_si256(_mm256_cmpeq_epi16(_mm256_loadu_si256(v + 2), n),
                                      _mm256_cmpeq_epi16(_mm256_loadu_si256(v + 3), n));
    const __m256i any = _mm256_or_si256(a, b);
    // A hit somewhere in the block leaves p at the block's start, and the loop below finds the
    // exact unit. With the first hit at unit 70, the second round stops at 64 and the loop walks
    // on to 70. The same loop handles a tail shorter than 64 units.
    if (!_mm256_testz_si256(any, any)) break;
  }
  for (; p < end; ++p)
    if (*p == c) return p;
  return end;
}

// Same contract as FindUnitAvx2: the first occurrence, or end if there is none. Two 16-byte loads
// make a round of 16 units, and the closing loop both pins down a hit and covers the tail.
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
      // The CPU is asked once per process. FindUnitAvx2 is built with AVX2 whatever the build's
      // own flags are, so calling it on a CPU without AVX2 would end in an illegal instruction.
      static const bool avx2 = __builtin_cpu_supports("avx2");
      const char16_t* const begin = h.wide.data();
      const char16_t* const end = begin + h.wide.size();
      // A hit lies before end, so ++p moves at most to end, where the next search returns end at
      // once and the loop stops.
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
  // A one-unit hit cannot span two lines, so one scan of the whole text serves here too, with
  // offsets already counted from the haystack's start.
  void Lines(const Haystack& h, Sink& sink) override { Whole(h, sink); }

 private:
  bool wide_;
};

}  // namespace

// Each id here must be one that MakeSearcher knows. The list is built on the first call and lives
// until the program ends, so the reference can be kept.
const std::vector<EngineInfo>& Engines() {
  static const std::vector<EngineInfo> engines = {{"ours", "ours"},           {"ours-exec", "ours-Exec"},
                                                  {"pcre2-jit", "PCRE2-JIT"}, {"pcre2-jit16", "JIT-16"},
                                                  {"pcre2", "PCRE2"},         {"re2", "RE2"},
                                                  {"boost", "Boost"}};
  return engines;
}

// Each call makes a new, unprepared searcher owned by the caller. An unknown id gives null, which
// the caller has to check.
std::unique_ptr<Searcher> MakeSearcher(std::string_view id) {
  if (id == "ours") return std::make_unique<Ours>(false);
  if (id == "ours-exec") return std::make_unique<Ours>(true);
  if (id == "pcre2-jit") return std::make_unique<Pcre2<char>>(true);
  if (id == "pcre2-jit16") return std::make_unique<Pcre2<char16_t>>(true);
  if (id == "pcre2") return std::make_unique<Pcre2<char>>(false);
  if (id == "re2") return std::make_unique<Re2>();
  if (id == "boost") return std::make_unique<Boost>();
  if (id == "scan16") return std::make_unique<UnitScan>(true);
  if (id == "memchr") return std::make_unique<UnitScan>(false);
  return nullptr;
}

}  // namespace patternbench
