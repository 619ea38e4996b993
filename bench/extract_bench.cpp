// The extraction loop of the tool (a fresh expression object, Exec, then
// MatchText(0) while ExecNext finds another match) over generated text with
// addresses and over hostile inputs at growing sizes, and single
// expressions that stress the interpreter: loops over whole inputs, and
// searches that plain backtracking makes exponential or quadratic (the
// failure memo keeps them linear). Throughput is reported per 16-bit code
// unit of input ("bytes" below); compare the times across sizes for the
// growth per doubling.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ExtractEmails.h"
#include "Pcre2.h"
#include "Random.h"
#include "RegExpr.h"

using namespace extract;

namespace {

using regexpr::TRegExpr;
using regexpr::testing::Random;

// Prose-like text in lines of CR LF with an address every few lines, some
// punctuation, digits and near-misses ("user@host" without a dot, "a@b.").
std::u16string GeneratedText(size_t length) {
  static const char* const kWords[] = {"the",    "engine", "reads",  "every",     "file", "in",
                                       "folder", "and",    "writes", "addresses", "of",   "mail",
                                       "to",     "from",   "see",    "page",      "2024", "v1.2",
                                       "x-ray",  "re:",    "user",   "list",      "info", "a",
                                       "is",     "under",  "copy",   "right",     "(c)",  "<html>"};
  static const char* const kAddresses[] = {"john.smith@example.com", "info@mail.example.org",
                                           "a_b-c@host-name.co.uk", "x@y.z", "first.last@sub.domain.net"};
  static const char* const kNearMisses[] = {"user@host", "a@b.", "@example.com", "name@", "a.b@c..d"};
  Random random(42);
  std::string text;
  while (text.size() < length) {
    const uint32_t r = random.Below(100);
    if (r < 2) {
      text += kAddresses[random.Below(5)];
    } else if (r < 3) {
      text += kNearMisses[random.Below(5)];
    } else {
      text += kWords[random.Below(30)];
    }
    text += random.Below(12) == 0 ? "\r\n" : (random.Below(10) == 0 ? ", " : " ");
  }
  return std::u16string(text.begin(), text.end());
}

// The number of addresses in a result of ExtractEmails.
size_t Lines(const std::u16string& result) {
  return static_cast<size_t>(std::count(result.begin(), result.end(), u'\n'));
}

void BM_ExtractEmails(benchmark::State& state) {
  const std::u16string text = GeneratedText(static_cast<size_t>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    const std::u16string result = ExtractEmails(text);
    found += Lines(result);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExtractEmails)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The tool's extraction loop on one object (Exec, MatchText(0), ExecNext)
// over a dense text: log lines of 120 units, each holding one address.
std::u16string DenseLog(size_t lines) {
  static const char* const kFirsts[] = {"ann", "bob", "carla", "dmitri", "eve", "li.wei", "o_neil", "zoe-x"};
  static const char* const kDomains[] = {"example.com", "mail.example.org", "lists.debian.net",
                                         "host-7.co.uk"};
  Random random(10);
  std::string text;
  for (size_t i = 0; i < lines; ++i) {
    std::string line = "2026-12-16 08:00:00.000 INFO session " + std::to_string(10000000 + i) +
                       " delivered to " + kFirsts[random.Below(8)] + std::to_string(random.Below(100000)) +
                       "@" + kDomains[random.Below(4)] + " status=sent relay=mx" + std::to_string(i % 7) +
                       ".local queue=" + std::to_string(random.Below(1u << 30));
    line.resize(std::max<size_t>(line.size(), 120), ' ');
    text += line + "\n";
  }
  return std::u16string(text.begin(), text.end());
}

void BM_ObjectLoopDense(benchmark::State& state) {
  const std::u16string text = DenseLog(static_cast<size_t>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    TRegExpr r;
    r.SetExpression(EmailPattern);
    size_t units = 0;
    for (bool ok = r.Exec(text); ok; ok = r.ExecNext()) {
      units += r.MatchText(0).size();
      ++found;
    }
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
// 3.3 M lines are the 400 MB log of the tool's benchmark (as UTF-8).
BENCHMARK(BM_ObjectLoopDense)->Arg(100000)->Arg(3300000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same loop by PCRE2's JIT on the same 16-bit text, as a library user
// would write it: one match after another from the end of the last, each
// match's text copied out. PCRE2 reads the caller's text in place, where
// Exec copies it first; both searches include that difference.
void BM_ObjectLoopDensePcre2Jit(benchmark::State& state) {
  const std::u16string text = DenseLog(static_cast<size_t>(state.range(0)));
  peers::Pcre2<char16_t> pcre2;
  peers::Pcre2Settings settings;
  settings.dollarEndOnly = false;
  settings.jit = true;
  if (!pcre2.Compile(EmailPattern, settings).empty()) {
    state.SkipWithError("PCRE2 could not compile the pattern with its JIT");
    return;
  }
  size_t found = 0;
  for (auto _ : state) {
    size_t units = 0;
    pcre2.ForEach(text, [&](const PCRE2_SIZE* ovector, int) {
      std::u16string match(text, ovector[0], ovector[1] - ovector[0]);
      units += match.size();
      ++found;
    });
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ObjectLoopDensePcre2Jit)
    ->Arg(100000)
    ->Arg(3300000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Hostile inputs for the extraction, at 1, 2 and 4 times a base size.
std::u16string LocalPartRun(size_t length) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.";
  Random random(7);
  std::u16string s;
  while (s.size() < length) s += static_cast<char16_t>(kChars[random.Below(sizeof(kChars) - 1)]);
  return s;
}

void BM_ExtractHostile(benchmark::State& state, int kind) {
  const auto length = static_cast<size_t>(state.range(0));
  std::u16string text;
  switch (kind) {
    case 0:  // a run of local-part characters without "@"
      text = LocalPartRun(length);
      break;
    case 1:  // the same run, then one "@" and no valid domain
      text = LocalPartRun(length) + u"@";
      break;
    case 2:  // many "@" without dots
      while (text.size() < length) text += u"ab@cdefg@hij@";
      break;
    case 3:  // one address with very many labels
      text = u"To: postmaster@example";
      while (text.size() < length) text += u".ab";
      text += u" (end)";
      break;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ExtractEmails(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_ExtractHostile, run_no_at, 0)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractHostile, run_at_no_domain, 1)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractHostile, many_at_no_dots, 2)
    ->RangeMultiplier(2)
    ->Range(1 << 20, 4 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExtractHostile, long_address, 3)
    ->RangeMultiplier(2)
    ->Range(1 << 18, 1 << 20)
    ->Unit(benchmark::kMillisecond);

// Searches that fail after trying paths that join again and again: without
// the failure memo exponential ("(a|aa)*", "(a|a)*", "(\w+\s?)*") or
// quadratic (every start scans to the end); with it linear.
void BM_FailingSearch(benchmark::State& state, const char16_t* expr, const char16_t* unit) {
  std::u16string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += unit;
  for (auto _ : state) {
    TRegExpr r;
    r.SetExpression(expr);
    benchmark::DoNotOptimize(r.Exec(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_FailingSearch, a_or_aa_star, u"(a|aa)*[b]", u"a")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FailingSearch, a_or_a_star, u"(a|a)*[c]", u"a")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FailingSearch, words_and_spaces, u"(\\w+\\s?)*[x]", u"a")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FailingSearch, non_greedy_loop, u"(a|aa)*?[b]", u"a")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FailingSearch, every_start_to_the_end, u"a.*b.*[c]", u"ab")
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

// One search whose match covers the whole input through a loop on a
// complex operand: the cost of the backtracking stack per pass.
void BM_LoopOverWholeInput(benchmark::State& state, const char16_t* expr, const char16_t* unit) {
  std::u16string text;
  while (text.size() < (4u << 20)) text += unit;
  text += u"c";
  for (auto _ : state) {
    TRegExpr r;
    r.SetExpression(expr);
    benchmark::DoNotOptimize(r.Exec(text));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK_CAPTURE(BM_LoopOverWholeInput, star_group, u"(ab)*c", u"ab")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopOverWholeInput, star_alternatives, u"(a|b)*c", u"ab")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopOverWholeInput, counted_loop, u"(a|b){1,}c", u"ab")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoopOverWholeInput, simple_star, u"[ab]*c", u"ab")->Unit(benchmark::kMillisecond);

}  // namespace
