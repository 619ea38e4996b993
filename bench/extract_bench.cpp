// The extraction loop of the tool (a fresh expression object, Exec, then
// MatchText(0) while ExecNext finds another match) over generated text with
// addresses, and a few single expressions that stress the interpreter.
// Throughput is reported per 16-bit code unit of input ("bytes" below).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "RegExpr.h"

namespace {

using regexpr::TRegExpr;

const std::u16string kEmailPattern = uR"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)";

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint32_t Below(uint32_t n) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33) % n;
  }

 private:
  uint64_t state_;
};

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

void BM_ExtractEmails(benchmark::State& state) {
  const std::u16string text = GeneratedText(static_cast<size_t>(state.range(0)));
  size_t found = 0;
  for (auto _ : state) {
    TRegExpr r;
    r.SetExpression(kEmailPattern);
    std::u16string result;
    if (r.Exec(text)) {
      do {
        result += r.MatchText(0);
        result += u"\r\n";
        ++found;
      } while (r.ExecNext());
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["matches"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExtractEmails)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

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
