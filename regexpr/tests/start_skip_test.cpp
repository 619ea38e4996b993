// The search's skipping of start positions when every match begins with a
// repeat of a one-character class: the skipping search finds exactly the
// matches and groups of the search that tries every start, and it tries far
// fewer starts (counted, not timed).
#include <gtest/gtest.h>

#include <functional>
#include <cstdint>
#include <string>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"
#include "test_util.h"

namespace regexpr {
namespace {

using testing::AllResults;
using testing::CompareOnGeneratedCases;
using testing::ExpressionGenerator;
using testing::GeneratedCase;
using testing::Random;
using testing::SearchConfig;

const char* const kEmailPattern = R"([_a-zA-Z\d\-\.]+@[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+)";

// The backtracker alone: the lazy DFA would take many of the programs.
const SearchConfig kSkipping{"skipping", [](MatcherOptions& o) {
                               o.skipStarts = true;
                               o.dfa = false;
                             }};
const SearchConfig kPlain{"plain   ", [](MatcherOptions& o) {
                            o.skipStarts = false;
                            o.dfa = false;
                          }};

std::string Skipping(const std::string& expr, const std::string& subject, const std::string& modifiers = "") {
  return AllResults(expr, subject, modifiers, kSkipping.configure);
}
std::string Plain(const std::string& expr, const std::string& subject, const std::string& modifiers = "") {
  return AllResults(expr, subject, modifiers, kPlain.configure);
}

// Cases at the edges of the two skips: counts bounded by a maximum (the
// next start may reach further), minimums, non-greedy repeats, a literal
// whose first character is or is not in the class, case-insensitive
// classes, a literal that depends on the word characters, searches from an
// offset inside a run, and back-references after the repeat.
TEST(StartSkipTest, EdgeCasesMatchThePlainSearch) {
  const struct {
    const char* expr;
    const char* subject;
    const char* modifiers;
  } cases[] = {
      {"[a-z]+@x", "ab@y cd@x ef@x", ""},
      {"[a-z]{2,3}@x", "abcdef@x", ""},  // the run is longer than max: start at q - max
      {"[a-z]{2,3}@x", "a@x ab@x", ""},  // too short, then just long enough
      {"[a-z]{0,2}@x", "@x abc@x", ""},  // empty count at the literal
      {"[a-z]*@", "@@a@", ""},
      {"[a-z]+?@b", "xy@b", ""},     // non-greedy: same candidates
      {"[a-z]{2,}?c1", "abc1", ""},  // the literal's first character is in the class
      {"[a-z]+c", "abcabc", ""},
      {"[a-z]+[0-9]", "abc abc1", ""},    // no literal: skip to the end of each run
      {"[a-z]{1,2}[0-9]", "abcde1", ""},  // runs longer than max: one start at a time
      {"a+b", "aaacaab", ""},
      {"a*", "baa", ""},
      {".*c", "abab", ""},
      {"\\w+@", "ab@", ""},
      {"\\d+\\.", "12a34.", ""},
      {"[A-Z]+@", "abC@", "i"},  // case-insensitive class: the literal is tested through the inversion
      {"[ab]+b", "aab", "i"},
      {"[a-z]+([0-9])\\1", "ab11 cd12 ef22", ""},  // a back-reference to a group after the repeat
      {"\\s*x", "  y  x", ""},
      {"[^@]+@", "ab@cd@", ""},
      {kEmailPattern, "Mail to user@example.com now, a.b@c.d. x@y.z ab@cd a@b..c", ""},
      {kEmailPattern, "ab+cd@e.f ab@cd@e.f a@b.c@d.e", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Skipping(c.expr, c.subject, c.modifiers), Plain(c.expr, c.subject, c.modifiers))
        << c.expr << " on \"" << c.subject << "\"";
  }
  // A search from an offset inside a run starts its walk back at the offset.
  for (int32_t offset = 1; offset <= 9; ++offset) {
    TRegExpr skipping, plain;
    for (TRegExpr* r : {&skipping, &plain}) {
      r->SetExpression(u"[a-z]+@[a-z]+");
      r->SetInputString(u"abc@d efg@h");
    }
    Matcher::Data(plain).options.skipStarts = false;
    const bool found = skipping.ExecPos(offset);
    ASSERT_EQ(found, plain.ExecPos(offset)) << offset;
    EXPECT_EQ(skipping.MatchStart(0), plain.MatchStart(0)) << offset;
    EXPECT_EQ(skipping.MatchLength(0), plain.MatchLength(0)) << offset;
  }
}

// The word characters and the case inversion are read at search time: a
// literal that is a word character under one setting is not under another.
TEST(StartSkipTest, ClassesFollowTheObjectsSettings) {
  for (const std::u16string& words : {std::u16string(u"abc@"), std::u16string(u"abc")}) {
    TRegExpr skipping, plain;
    for (TRegExpr* r : {&skipping, &plain}) {
      r->SetWordChars(words);
      r->SetExpression(u"\\w+@b");
    }
    Matcher::Data(plain).options.skipStarts = false;
    const std::u16string input = u"ab@@b ca@b";
    ASSERT_EQ(skipping.Exec(input), plain.Exec(input));
    EXPECT_EQ(skipping.MatchStart(0), plain.MatchStart(0));
    EXPECT_EQ(skipping.MatchLength(0), plain.MatchLength(0));
  }
  TRegExpr skipping, plain;
  for (TRegExpr* r : {&skipping, &plain}) {
    r->SetModifierI(true);
    r->SetInvertCase([](char16_t c) -> char16_t { return c == u'@' ? u'x' : c == u'x' ? u'@' : c; });
    r->SetExpression(u"[a-x]+@y");
  }
  Matcher::Data(plain).options.skipStarts = false;
  const std::u16string input = u"ab@@y cx@y";
  ASSERT_EQ(skipping.Exec(input), plain.Exec(input));
  EXPECT_EQ(skipping.MatchStart(0), plain.MatchStart(0));
  EXPECT_EQ(skipping.MatchLength(0), plain.MatchLength(0));
}

// Expressions that begin with a repeated class, followed by generated
// pieces or a literal; every match and group of the Exec/ExecNext loop must
// be the same with and without skipping.
TEST(StartSkipTest, GeneratedExpressionsMatchThePlainSearch) {
  Random random(7351);
  ExpressionGenerator generator(random, true);
  const auto next = [&] {
    GeneratedCase c;
    c.expr = generator.CharTerm() + generator.Quantifier();
    if (random.OneIn(2)) {
      static const char* const kLiterals[] = {"@", "@b", ".", "a", "b@", "1", "\\.a"};
      c.expr += random.Pick(kLiterals);
    }
    if (!random.OneIn(3)) c.expr += generator.Next();
    static const char* const kModifiers[] = {"", "", "i", "m", "-s"};
    c.modifiers = random.Pick(kModifiers);
    for (int k = 0; k < 6; ++k) c.subjects.push_back(testing::Subject(random, 16));
    return c;
  };
  EXPECT_GT(CompareOnGeneratedCases(3000, next, kSkipping, kPlain), 10000);
}

// The first search on an input notes where a literal that every match
// holds occurs, in the pass that measures the input, and the searches over
// it read the notes: a literal the match begins with (in either case), a
// few literals one of which it begins with, a must-have literal after a
// lead repeat (and a unit at a fixed distance after it), a literal inside
// every match, one too frequent to note, with and without a U+0000 that
// ends the text early. Every match and group of the loop, and of ExecPos,
// as the plain search finds them.
TEST(StartSkipTest, NotedLiteralsOverALargeTextMatchThePlainSearch) {
  Random random(9127);
  const char* const kWords[] = {"abc", "ABc", "zz-q", "x",      "0x1f",   "\"q\"", "\n  #inc", " ",
                                "\n",  "yy",  "-",    "12-3-x", "12-3-y", "1-3-x", "12-34-x"};
  std::string text;
  while (text.size() < (size_t{1} << 16)) {
    text += random.OneIn(40) ? random.Pick(kWords) : random.OneIn(40) ? "x" : "w";  // "x": too many to note
  }
  const struct {
    const char* expr;
    const char* modifiers;
  } cases[] = {
      {"abc", ""},           {"a(b)c", "i"},   {"[a-z]+-q", ""},       {"^\\s*#inc", "m"},
      {"\"[^\"\\n]*\"", ""}, {"x(w)", ""},     {"0x[0-9a-f]+", ""},    {"Zebra", ""},
      {"(abc|zz-)q?", ""},   {"(ab|yy)", "i"}, {"\\d{2}-\\d-(x)", ""},  // a lead literal and a unit at a
                                                                        // fixed distance after it
  };
  const SearchConfig noting{"noting", [](MatcherOptions&) {}};
  const SearchConfig plain{"plain", [](MatcherOptions& o) {
                             o.skipStarts = false;
                             o.dfa = false;
                             o.noteFrom = SIZE_MAX;
                           }};
  for (const auto& c : cases) {
    for (size_t zero : {text.size(), text.size() / 2 + 3}) {
      std::string subject = text;
      if (zero < subject.size()) subject[zero] = '\0';
      SCOPED_TRACE(std::string(c.expr) + ", terminator at " + std::to_string(zero));
      EXPECT_EQ(AllResults(c.expr, subject, c.modifiers, noting.configure),
                AllResults(c.expr, subject, c.modifiers, plain.configure));
      // ExecPos after the loop and a loop over a view of the same text.
      TRegExpr r, p;
      for (TRegExpr* e : {&r, &p}) {
        e->SetModifierStr(testing::U16(c.modifiers));
        e->SetExpression(testing::U16(c.expr));
      }
      plain.configure(Matcher::Data(p).options);
      const std::u16string wide(subject.begin(), subject.end());
      int32_t count = 0;
      for (bool found = r.ExecView(wide); found; found = r.ExecNext()) ++count;
      for (bool found = p.ExecView(wide); found; found = p.ExecNext()) --count;
      EXPECT_EQ(count, 0);
      for (int32_t offset : {1, 2, static_cast<int32_t>(zero / 3)}) {
        ASSERT_EQ(r.ExecPos(offset), p.ExecPos(offset));
        EXPECT_EQ(r.MatchStart(0), p.MatchStart(0));
        EXPECT_EQ(r.MatchLength(0), p.MatchLength(0));
      }
    }
  }
}

// The same on generated expressions and short subjects, with every input
// noted.
TEST(StartSkipTest, NotedLiteralsOnGeneratedCasesMatchThePlainSearch) {
  Random random(9128);
  ExpressionGenerator generator(random, true);
  const auto next = [&] {
    GeneratedCase c;
    static const char* const kLiterals[] = {"ab", "a", "b@", "\\.a", "@"};
    const std::string literal = random.Pick(kLiterals);
    switch (random.Below(4)) {
      case 0:  // the literal every match begins with
        c.expr = literal + generator.Next();
        break;
      case 1:  // the same in a group
        c.expr = "(" + literal + ")" + generator.Next();
        break;
      case 2:  // one of a few literals
        c.expr = "(" + literal + "|" + random.Pick(kLiterals) + "|b" + random.Pick(kLiterals) + ")" +
                 generator.Next();
        break;
      default:  // a lead repeat and the literal every match holds after it
        c.expr = generator.CharTerm() + generator.Quantifier() + literal + generator.Next();
        break;
    }
    static const char* const kModifiers[] = {"", "i", "m"};
    c.modifiers = random.Pick(kModifiers);
    for (int k = 0; k < 6; ++k) c.subjects.push_back(testing::Subject(random, 16));
    return c;
  };
  const SearchConfig noting{"noting", [](MatcherOptions& o) { o.noteFrom = 0; }};
  const SearchConfig plain{"plain ", [](MatcherOptions& o) {
                             o.skipStarts = false;
                             o.dfa = false;
                             o.noteFrom = SIZE_MAX;
                           }};
  EXPECT_GT(CompareOnGeneratedCases(2000, next, noting, plain), 5000);
}

// The first search on an input measures it and looks for the must-have
// literal's first unit in the same pass: a U+0000 ends the text for both.
TEST(StartSkipTest, InputEndsAtItsFirstNulForTheLiteralScan) {
  using namespace std::string_literals;
  const struct {
    std::u16string input;
    int32_t start;  // 1-based, 0 for no match
  } cases[] = {
      {u"+a@b"s, 2}, {u"x\0a@b"s, 0}, {u"a@c\0a@b"s, 0}, {u"a@c a@b\0"s, 5}, {u"\0"s, 0}, {u"a@b"s, 1},
  };
  for (const auto& c : cases) {
    TRegExpr r;
    r.SetExpression(u"[a-z]+@b");
    EXPECT_EQ(r.Exec(c.input) ? r.MatchStart(0) : 0, c.start) << testing::U8(c.input);
  }
}

// How an object's searches go (by the matcher, by the DFA at once, or by
// the matcher once the plan's literal is found) is kept from one search to
// the next: a change of the program, a setting or an option takes effect
// at the next search, as on a new object (matches and attempts alike).
TEST(StartSkipTest, KeptRouteFollowsEveryChange) {
  const std::u16string lines[] = {u"a cat", u"no pet", u"dog: Ab", u"#b ab"};
  auto run = [&](TRegExpr& r) {
    std::string out;
    for (const std::u16string& line : lines) {
      for (bool found = r.ExecView(line); found; found = r.ExecNext()) {
        out += std::to_string(r.MatchStart(0)) + ":" + std::to_string(r.MatchLength(0)) + " ";
      }
      out += "(" + std::to_string(Matcher::Data(r).attempts) + ") ";
    }
    return out;
  };
  auto dfaAtOnce = [](TRegExpr& r) { Matcher::Data(r).options.dfaAtOnce = true; };
  auto none = [](TRegExpr&) {};
  const struct {
    const char16_t* expr;
    std::function<void(TRegExpr&)> setUp, change;
  } cases[] = {
      {u"cat|dog", none, [](TRegExpr& r) { r.SetExpression(u"pet|Ab"); }},
      {u"cat|dog", none, [](TRegExpr& r) { Matcher::Data(r).options.skipStarts = false; }},
      {u"(?i)ab", none,
       [](TRegExpr& r) { r.SetInvertCase([](char16_t c) { return c == u'a' ? u'#' : c; }); }},
      {u"(?i)ab", none, [](TRegExpr& r) { r.SetModifierStr(u"-i"); }},
      {u"\\w+", dfaAtOnce, [](TRegExpr& r) { r.SetWordChars(u"abc"); }},
      {u"\\w+", dfaAtOnce, [](TRegExpr& r) { Matcher::Data(r).options.dfa = false; }},
      {u"\\w+", dfaAtOnce, [](TRegExpr& r) { r.SetExpression(u"[a-c]+"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.expr, c.expr + std::char_traits<char16_t>::length(c.expr)));
    TRegExpr kept, fresh;
    for (TRegExpr* r : {&kept, &fresh}) {
      r->SetExpression(c.expr);
      c.setUp(*r);
    }
    run(kept);
    run(kept);
    c.change(kept);
    c.change(fresh);
    EXPECT_EQ(run(kept), run(fresh));
  }
}

// Work counters: the attempts that a search makes. A run of class
// characters costs one attempt, not one per position, and with a literal
// after the repeat only the runs that reach the literal are tried.
TEST(StartSkipTest, AttemptsPerRunNotPerPosition) {
  constexpr uint64_t n = 3000;
  const std::u16string run(n, u'a');
  const struct {
    const char16_t* expr;
    std::u16string input;
    uint64_t skipping;  // attempts with skipping
    uint64_t plain;     // attempts without
  } cases[] = {
      {u"[a-z]+[0-9]", run, 1, n + 1},
      {u"[a-z]+[0-9]", run + u" " + run + u"1", 2, n + 2},
      {u"[a-z]+@\\d", run + u"@" + run, 1, 2 * n + 2},  // the literal: one attempt, then no "@" after it
      {u"[a-z]+@\\d", run + u"@c d@c e@1", 3, n + 8},   // one attempt per "@"
      {u"[a-z]{1,3}[0-9]", u"aaaaa", 3, 6},             // runs longer than max: start by start
  };
  for (const auto& c : cases) {
    TRegExpr skipping, plain;
    skipping.SetExpression(c.expr);
    plain.SetExpression(c.expr);
    Matcher::Data(plain).options.skipStarts = false;
    // The backtracker's attempts (the DFA would take these programs).
    Matcher::Data(skipping).options.dfa = false;
    Matcher::Data(plain).options.dfa = false;
    const bool found = skipping.Exec(c.input);
    EXPECT_EQ(found, plain.Exec(c.input))
        << std::string(c.expr, c.expr + std::char_traits<char16_t>::length(c.expr));
    EXPECT_EQ(Matcher::Data(skipping).attempts, c.skipping);
    EXPECT_EQ(Matcher::Data(plain).attempts, c.plain);
  }
  // The e-mail pattern over a run of local-part characters with one "@" and
  // no domain: a single attempt.
  TRegExpr r;
  r.SetExpression(testing::U16(kEmailPattern));
  Matcher::Data(r).options.dfa = false;
  EXPECT_FALSE(r.Exec(run + u"@"));
  EXPECT_EQ(Matcher::Data(r).attempts, 1u);
}

}  // namespace
}  // namespace regexpr
