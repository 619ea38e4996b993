// Fuzz target: the engine against PCRE2 on the expressions whose meaning the
// two share. The input's bytes drive the shared generator
// (Dialect::SharedWithPcre2Extended: literals, escapes, classes, anchors,
// groups, alternation, in-expression modifiers, comments, every quantifier,
// back-references to groups closed earlier), the modifiers i, m, s and g
// (g off makes every repetition non-greedy: PCRE2 gets the "?" forms) and
// subjects over a, b, c, A, B, 1, blank and LF that never end in LF; every
// match of the Exec/ExecNext loop, with groups 0 to 9, must agree.
// Pcre2Peer.h lists where the two dialects differ. Expressions that either
// engine refuses are skipped, and so are subjects on which PCRE2 hits its
// match limit. The search route (MatchPlan.h) is the planner's choice or
// one the input forces, where it applies to the program.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CompareDriver.h"
#include "ExpressionGenerator.h"
#include "FuzzInput.h"
#include "MatchPlan.h"
#include "Matcher.h"
#include "Pcre2Peer.h"
#include "RegExpr.h"

namespace {

using regexpr::testing::Dialect;
using regexpr::testing::GeneratedCase;
using regexpr::testing::ModifierFlags;
using regexpr::testing::Outcome;
using regexpr::testing::Side;

// The generator's choices taken from the input's bytes.
class ByteChoices {
 public:
  explicit ByteChoices(FuzzedDataProvider& in) : in_(in) {}
  uint32_t Below(uint32_t n) { return in_.ConsumeIntegralInRange<uint32_t>(0, n - 1); }
  bool Exhausted() const { return in_.remaining_bytes() == 0; }

 private:
  FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ByteChoices choices(in);
  const Dialect& dialect = Dialect::SharedWithPcre2Extended();
  ModifierFlags mods;
  mods.i = in.ConsumeBool();
  mods.m = in.ConsumeBool();
  mods.s = !in.ConsumeBool();
  mods.g = !in.ConsumeBool();
  const int route = in.ConsumeIntegralInRange<int>(-1, regexpr::kRouteCount - 1);  // -1: the planner's
  GeneratedCase c;
  c.modifiers = mods.Str();
  // Subjects first, so that the generator may use up the rest.
  const unsigned count = in.ConsumeIntegralInRange<unsigned>(1, 4);
  for (unsigned k = 0; k < count; ++k) c.subjects.push_back(regexpr::testing::Subject(choices, dialect, 12));
  regexpr::testing::ExpressionGenerator generator(choices, dialect);
  c.expr = generator.Next(!mods.g);
  c.peerExpr = generator.Peer();
  if (c.expr.empty()) return 0;  // no expression: 1003 by design
  if (std::getenv("FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "expression %s (PCRE2: %s)\n", c.expr.c_str(), c.peerExpr.c_str());
    for (const std::string& subject : c.subjects)
      std::fprintf(stderr, "subject \"%s\"\n", regexpr::testing::Printable(subject).c_str());
  }

  // PCRE2 first: where it reaches its match limit, this engine (also a
  // backtracking one, and here compared with PCRE2 without its shortcuts)
  // may take exponential time, so the subject is skipped.
  regexpr::testing::Pcre2Peer pcre2({true, 100000, 10});
  const Side ours{"ours ", [route](const GeneratedCase& c, const std::string& subject) {
                    const Outcome o = regexpr::testing::OurResults(
                        c.expr, subject, c.modifiers,
                        [route](regexpr::TRegExpr& r) {
                          regexpr::MatcherOptions& options = regexpr::Matcher::Data(r).options;
                          options.route = route;
                          // The DFA on these short subjects too when it is the route.
                          options.dfaAtOnce = true;
                        },
                        10);
                    FUZZ_CHECK(o.kind != Outcome::kRefused || fuzz::CompileErrorCodes().count(o.error) == 1,
                               c.expr + " raised " + std::to_string(o.error));
                    return o;
                  }};
  regexpr::testing::CompareCases(
      1, [&] { return c; }, pcre2.AsSide(), ours, [](const std::string& message) { fuzz::Fail(message); });
  return 0;
}
