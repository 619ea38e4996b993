// The lazy DFA against the plain backtracking search: every match and
// every group of the Exec/ExecNext loop, over generated expressions with
// the modifiers and the object's settings the DFA is built from, and over
// hand-written cases of the semantics that are easy to get wrong.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Matcher.h"
#include "RegExpr.h"
#include "search_compare_util.h"

namespace regexpr {
namespace {

using testing::ExpressionGenerator;
using testing::Printable;
using testing::Random;

std::u16string W(const std::string& s) {
  return std::u16string(s.begin(), s.end());
}

// An inversion unlike the default one, as a plain function (the DFA builds
// case-insensitive classes for it) or in a lambda that holds state.
char16_t OddInversion(char16_t c) {
  return c == u'a' ? u'@' : c == u'b' ? u'1' : c == u'1' ? u'B' : c;
}

struct Settings {
  std::string word, space, separators;  // empty: the default
  std::string paired = "-";             // "-": the default
  int inversion = 0;                    // 0 default, 1 OddInversion, 2 the same in a lambda
};

// An object set up for an expression; nullptr when it does not compile.
std::unique_ptr<TRegExpr> Make(const std::string& expr, const std::string& modifiers, const Settings& s,
                               bool dfa) {
  auto r = std::make_unique<TRegExpr>();
  r->SetModifierStr(W(modifiers));
  if (!s.word.empty()) r->SetWordChars(W(s.word));
  if (!s.space.empty()) r->SetSpaceChars(W(s.space));
  if (!s.separators.empty()) r->SetLineSeparators(W(s.separators));
  if (s.paired != "-") r->SetLinePairedSeparator(W(s.paired));
  if (s.inversion == 1) r->SetInvertCase(&OddInversion);
  if (s.inversion == 2) {
    const int shift = 0;
    r->SetInvertCase([shift](char16_t c) { return static_cast<char16_t>(OddInversion(c) + shift); });
  }
  r->SetExpression(W(expr));
  try {
    r->Compile();
  } catch (const ERegExpr&) {
    return nullptr;
  }
  MatcherOptions& o = Matcher::Data(*r).options;
  o.dfa = dfa;
  o.dfaEverywhere = dfa;
  o.skipStarts = dfa;  // the plain side tries every position
  return r;
}

// Every match of the Exec/ExecNext loop with all its groups.
std::string Matches(TRegExpr& r, const std::string& subject) {
  std::string out;
  try {
    for (bool found = r.Exec(W(subject)); found; found = r.ExecNext()) {
      out += "[";
      for (int32_t n = 0; n < NSUBEXP; ++n) {
        if (r.MatchStart(n) < 0 && n > 0) continue;
        out += ' ' + std::to_string(n) + "=" + std::to_string(r.MatchStart(n)) + ":" +
               std::to_string(r.MatchLength(n));
      }
      out += "]";
    }
  } catch (const ERegExpr& e) {
    out += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

// Subjects from the generator's units, with CR and a few other units mixed
// in so that pairs, separators and case inversions meet them.
std::string MakeSubject(Random& random, uint32_t length) {
  std::string s = testing::Subject(random, length);
  for (char& c : s) {
    if (random.OneIn(12)) c = "\rAB\t_"[random.Below(5)];
  }
  if (random.OneIn(4)) s += "\r\n";
  return s;
}

std::string GeneratedExpression(Random& random, ExpressionGenerator<Random>& generator) {
  static const char* const kHeads[] = {"", "", "", "^", "\\b", "(?m)^", "(?i)", "(?-s)", "$|", "\\B"};
  static const char* const kTails[] = {"", "", "", "$", "\\b", "(?m)$", ".*", "\\w+", "(?-i)a"};
  return std::string(random.Pick(kHeads)) + generator.Next() + random.Pick(kTails);
}

TEST(DfaTest, SameMatchesAsThePlainSearchOnGeneratedCases) {
  static const char* const kModifiers[] = {"", "i", "m", "im", "-s", "m-s", "i-g", "x", "r", "-g"};
  static const char* const kWords[] = {"ab@", "a", "\n", "ab1_"};
  static const char* const kSpaces[] = {" @", "a\n", "\r"};
  static const char* const kSeparators[] = {"\n", "@", "a.", "\r\n", "\n\r@"};
  static const char* const kPairs[] = {"", "@\n", "\na", "\n\r", "\r\n", "\r@"};
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kExpressions = 1500;
#else
  constexpr int kExpressions = 6000;
#endif
  Random random(1313);
  int compared = 0, taken = 0, differences = 0;
  int64_t knownStarts = 0;
  for (int e = 0; e < kExpressions; ++e) {
    ExpressionGenerator generator(random, false);
    const std::string expr = GeneratedExpression(random, generator);
    const std::string modifiers = random.Pick(kModifiers);
    Settings settings;
    if (random.OneIn(2)) {
      if (random.OneIn(2)) settings.word = random.Pick(kWords);
      if (random.OneIn(2)) settings.space = random.Pick(kSpaces);
      if (random.OneIn(2)) settings.separators = random.Pick(kSeparators);
      if (random.OneIn(2)) settings.paired = random.Pick(kPairs);
      settings.inversion = static_cast<int>(random.Below(3));
    }
    auto plain = Make(expr, modifiers, settings, false);
    if (plain == nullptr) continue;
    auto dfa = Make(expr, modifiers, settings, true);
    for (int i = 0; i < 4; ++i) {
      const std::string subject = MakeSubject(random, i == 3 ? 20 : 12);
      const std::string expected = Matches(*plain, subject);
      const std::string got = Matches(*dfa, subject);
      ++compared;
      if (expected != got && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  plain: " << expected << "\n  dfa:   " << got;
      }
    }
    taken += Matcher::Data(*dfa).dfa.Usable() ? 1 : 0;
    knownStarts += Matcher::Data(*dfa).dfa.KnownStarts();
  }
  EXPECT_EQ(differences, 0);
  // Many matches had their start from the forward scan alone.
  EXPECT_GT(knownStarts, kExpressions / 4);
  // The DFA searched most of them (the rest are programs it refuses).
  EXPECT_GT(taken, kExpressions / 2);
  EXPECT_GT(compared, kExpressions * 2);
}

// Semantics that the generated cases may meet too rarely; each row runs on
// both sides and must agree, and the DFA must have taken the program.
TEST(DfaTest, HandWrittenCasesAgree) {
  const struct {
    const char* expr;
    const char* modifiers;
    const char* subject;
  } kCases[] = {
      {"a|ab", "", "xab ab"},
      {"(a|ab)(c|bcd)", "", "abcd abc"},
      {"(a|ab)(c|bcd)(d*)", "", "abcd"},
      {"a+?", "", "aaa"},
      {"a*?b", "", "aaab"},
      {"a{2,3}", "", "aaaa"},
      {"a{2,3}?", "", "aaaa"},
      {"(ab){2,3}", "", "abababab"},
      {"(ab){2,3}?c", "", "abababc"},
      {"(a|b){0,2}?b", "", "aab"},
      {"x(a|bc)*y", "", "xabcay xy"},
      {"(ab|a)(bc|c)*", "", "abcbc"},
      {"\\bab\\b", "", "ab cab ab"},
      {"\\b", "", "ab cd"},
      {"\\B", "", "ab cd"},
      {"\\w+ing\\b", "", "singing ringing kings"},
      {"^a|b$", "", "ab"},
      {"^", "m", "a\r\nb\rc\n"},
      {"$", "m", "a\r\nb\rc\n"},
      {"^.*$", "m", "one\r\ntwo\n\nthree"},
      {"^b", "m", "a\r\nb"},
      {"a$", "m", "a\r\na"},
      {".", "-s", "a\r\nb\r"},
      {"a*", "", "baa"},
      {"a*", "", "bbb"},
      {"(?#nothing)", "", "ab"},
      {"(a|aa)*b", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"},
      {"(a|aa)*[cd]", "", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"},
      {"(?i)ab[c-e]", "", "xABD aBe"},
      {"a(?i)b(?-i)c", "", "aBc ABC abC"},
      {"(a)|b", "", "b a"},
      {"((a)|(b))+", "", "abba"},
      {"[^a]*a", "", "bcd\nea"},
      // A later start joins the threads of an earlier one, or matches
      // while the earlier one is still alive.
      {"ab|b", "", "aab abab"},
      {"a*b|ba", "", "xba aab"},
      {"b(aa|a)*c|a+d", "", "baaad baac"},
      {"\\w+\\s|\\s\\w", "", "ab  cd e"},
      {"(a|b)*c|bd", "", "abd abc"},
      {"x?|xa", "", "xxa"},
      // Runs of units that keep the state: to the end of the input, to the
      // next possible start, and read backwards from a match's end.
      {"[a-z]+", "", "abcdefgh ijklmnop"},
      {"\"[^\"]*\"", "", "x \"abc def\" \"ghijk"},
      {"a[bc]*d|[bc]+e", "", "abcbcbcbcbe abcbcd bbbbe"},
      {"/\\*.*?\\*/", "s", "/* a */ b /* c ** d */ /* e"},
      {"\\s*\\d+", "", "     12345    x    6"},
      {"[a-z]*1|[a-z]2", "", "abcdefg2 hijk1"},
      // One greedy run of a class (found without the automaton's steps),
      // and shapes close to it that are not one.
      {"\\w+", "", "  ab_1 c\n\nxyz"},
      {"[^ ]+", "", "ab  c d "},
      {"(?i)[a-c]+", "", "xAbC cba DD"},
      {"(\\d)+", "", "a12b3"},
      {"\\w+?", "", "ab cd"},
      {"\\w*", "", "ab cd"},
      {"\\w+\\b", "", "ab cd"},
      {"\\w{2,}", "", "a bc def"},
      {"a+|b", "", "caab b"},
      {".+", "-s", "ab\r\ncd\n"},
  };
  for (const auto& c : kCases) {
    auto plain = Make(c.expr, c.modifiers, {}, false);
    auto dfa = Make(c.expr, c.modifiers, {}, true);
    ASSERT_NE(plain, nullptr) << c.expr;
    EXPECT_EQ(Matches(*dfa, c.subject), Matches(*plain, c.subject))
        << c.expr << " on " << Printable(c.subject);
    EXPECT_TRUE(Matcher::Data(*dfa).dfa.Usable()) << c.expr;
  }
}

// The Exec/ExecNext loop (ExecPos now and then) with the groups read in
// different ways at each match, or not at all, and sometimes after a
// setting, the modifiers or the expression changed (put back before the
// next search): the groups that the DFA's search leaves to be filled when
// read are the plain search's.
std::string WalkReadingGroups(TRegExpr& r, const std::string& expr, const std::string& subject,
                              uint64_t seed) {
  Random random(seed);
  std::string out;
  const auto groups = [&] {
    for (int32_t n = 1; n < NSUBEXP; ++n) {
      out += ' ' + std::to_string(r.MatchStart(n)) + ":" + std::to_string(r.MatchLength(n));
    }
  };
  try {
    bool found = r.Exec(W(subject));
    while (found) {
      out += "[" + std::to_string(r.MatchStart(0)) + ":" + std::to_string(r.MatchLength(0));
      switch (random.Below(8)) {
        case 0:
          groups();
          break;
        case 1: {
          out += " " + std::to_string(r.SubExprMatchCount());
          for (int32_t n = 1; n < NSUBEXP; ++n) {
            const std::u16string t = r.MatchText(n);
            out += " " + std::string(t.begin(), t.end());
          }
          break;
        }
        case 2: {
          const std::u16string t = r.Substitute(u"$1|$2|$3|\\$4|$9");
          out += " " + std::string(t.begin(), t.end());
          break;
        }
        case 3: {
          const std::u16string word = r.WordChars(), space = r.SpaceChars(), lines = r.LineSeparators(),
                               pair = r.LinePairedSeparator(), modifiers = r.ModifierStr();
          const TRegExprInvertCaseFunction invert = r.InvertCase();
          switch (random.Below(8)) {
            case 0:
              r.SetWordChars(u"a");
              break;
            case 1:
              r.SetSpaceChars(u"ab");
              break;
            case 2:
              r.SetLineSeparators(u"a");
              break;
            case 3:
              r.SetLinePairedSeparator(u"");
              break;
            case 4:
              r.SetInvertCase(&OddInversion);
              break;
            case 5:
              r.SetModifierStr(u"im-s");
              r.Dump();
              break;
            case 6:
              r.SetExpression(u"(b)(a)");
              r.Compile();
              break;
            default:
              r.SetExpression(W(expr));  // the same text keeps its program
              break;
          }
          groups();
          r.SetWordChars(word);
          r.SetSpaceChars(space);
          r.SetLineSeparators(lines);
          r.SetLinePairedSeparator(pair);
          r.SetInvertCase(invert);
          r.SetModifierStr(modifiers);
          r.SetExpression(W(expr));
          break;
        }
        default:
          break;  // the whole match only
      }
      out += "]";
      if (random.OneIn(6)) {
        found = r.ExecPos(static_cast<int32_t>(random.Below(static_cast<uint32_t>(subject.size()) + 2)) + 1);
      } else {
        found = r.ExecNext();
      }
    }
  } catch (const ERegExpr& e) {
    out += "error " + std::to_string(e.ErrorCode);
  }
  return out;
}

TEST(DfaTest, GroupsFilledWhenReadAreThePlainSearchs) {
  static const char* const kModifiers[] = {"", "i", "m", "-s", "-g", "im"};
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kExpressions = 1000;
#else
  constexpr int kExpressions = 4000;
#endif
  Random random(2121);
  int differences = 0;
  uint64_t lateFills = 0;
  for (int e = 0; e < kExpressions; ++e) {
    ExpressionGenerator generator(random, false);
    const std::string expr = GeneratedExpression(random, generator);
    const std::string modifiers = random.Pick(kModifiers);
    Settings settings;
    if (random.OneIn(3)) settings.paired = "";
    if (random.OneIn(3)) settings.inversion = 1;
    auto plain = Make(expr, modifiers, settings, false);
    if (plain == nullptr) continue;
    auto dfa = Make(expr, modifiers, settings, true);
    for (int i = 0; i < 3; ++i) {
      const std::string subject = MakeSubject(random, 16);
      const uint64_t seed = random.Below(1u << 30);
      const std::string expected = WalkReadingGroups(*plain, expr, subject, seed);
      const std::string got = WalkReadingGroups(*dfa, expr, subject, seed);
      if (expected != got && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  plain: " << expected << "\n  dfa:   " << got;
      }
    }
    lateFills += Matcher::Data(*dfa).lateFills;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(lateFills, 0u);
}

// A search led by a class run and a literal outside the class (the
// e-mail shape) goes on from the literal by the DFA, and leaves the groups
// to be read: the matches, and the groups read at any time, are the plain
// search's.
TEST(DfaTest, LeadLiteralSearchesGoOnByTheDfa) {
  static const char* const kLeads[] = {"[a-c]+",    "\\w+", "[^@ .]*", "a{1,3}",
                                       "[ab1]{2,}", "\\d*", "[abc]+?", "[a-c\\d]{0,4}"};
  static const char* const kLiterals[] = {"@", "\\.", " ", "@b", "1", ".", "@[ab]+"};
  static const char* const kTails[] = {"", "$", "\\b", "(?m)$", "\\w+", "(\\.[a-c]+)+", "(a|b.)*c?"};
  static const char* const kModifiers[] = {"", "i", "m", "-s", "-g", "im"};
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kExpressions = 800;
#else
  constexpr int kExpressions = 3000;
#endif
  Random random(3131);
  int differences = 0;
  uint64_t resumes = 0;
  for (int e = 0; e < kExpressions; ++e) {
    ExpressionGenerator generator(random, false);
    std::string expr = std::string(random.Pick(kLeads)) + random.Pick(kLiterals);
    expr += random.OneIn(2) ? "(" + generator.Next() + ")" : generator.Next();
    expr += random.Pick(kTails);
    const std::string modifiers = random.Pick(kModifiers);
    Settings settings;
    if (random.OneIn(3)) settings.paired = "";
    if (random.OneIn(4)) settings.word = "ab@";
    if (random.OneIn(3)) settings.inversion = static_cast<int>(random.Below(3));
    auto plain = Make(expr, modifiers, settings, false);
    if (plain == nullptr) continue;
    auto dfa = Make(expr, modifiers, settings, true);
    MatcherOptions& o = Matcher::Data(*dfa).options;
    o.dfaEverywhere = false;
    o.dfaAtOnce = true;
    for (int i = 0; i < 4; ++i) {
      const std::string subject = MakeSubject(random, 20);
      const uint64_t seed = random.Below(1u << 30);
      const std::string expected =
          i % 2 == 0 ? Matches(*plain, subject) : WalkReadingGroups(*plain, expr, subject, seed);
      const std::string got =
          i % 2 == 0 ? Matches(*dfa, subject) : WalkReadingGroups(*dfa, expr, subject, seed);
      if (expected != got && ++differences <= 20) {
        ADD_FAILURE() << expr << " (" << modifiers << ") on \"" << Printable(subject)
                      << "\"\n  plain: " << expected << "\n  dfa:   " << got;
      }
    }
    resumes += Matcher::Data(*dfa).dfaResumes;
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(resumes, 0u);  // the DFA made attempts, not only the backtracker
}

// A loop that reads only the whole match never runs the backtracker after
// the DFA; reading a group fills the groups of that match alone.
TEST(DfaTest, AWholeMatchLoopFillsNoGroups) {
  auto r = Make("(a|b)+(c)?", "", {}, true);
  std::string whole;
  for (bool found = r->Exec(u"xabcba-ab"); found; found = r->ExecNext()) {
    whole += std::to_string(r->MatchStart(0)) + ":" + std::to_string(r->MatchLength(0)) + " ";
  }
  EXPECT_EQ(whole, "2:3 5:2 8:2 ");
  EXPECT_EQ(Matcher::Data(*r).lateFills, 0u);
  ASSERT_TRUE(r->Exec(u"xabcba-ab"));
  ASSERT_TRUE(r->ExecNext());
  EXPECT_EQ(r->MatchText(1), u"a");
  EXPECT_EQ(r->MatchStart(2), -1);
  EXPECT_EQ(Matcher::Data(*r).lateFills, 1u);
}

// The paired separator with units of its own (not line separators), and
// the settings changed between searches: the DFA follows each change.
TEST(DfaTest, FollowsTheSettings) {
  const struct {
    const char* expr;
    const char* modifiers;
    Settings settings;
    const char* subject;
  } kCases[] = {
      {"^\\w", "m", {"", "", "\n", "@a"}, "b@ac\nd@a"},
      {".$", "m-s", {"", "", "\n", "@a"}, "b@ac\nd@a"},
      {"b.", "-s", {"", "", "\n", "@a"}, "b@ab@c"},
      {"$", "m", {"", "", "\n\r", "\n\r"}, "a\n\r\n\rb\r"},
      {"^", "m", {"", "", "\n\r", "\n\r"}, "a\n\r\n\rb\r"},
      {"\\b@\\b", "", {"@x", "", "", "-"}, "x@x a@b"},
      {"\\s+", "", {"", "ab", "", "-"}, "xaby"},
      {"(?i)ab+", "", {"", "", "", "-", 1}, "@1B1 AB"},
      {"(?i)[ab]+", "", {"", "", "", "-", 1}, "@1B1 AB"},
      {"(?i)[ab]+", "", {"", "", "", "-", 2}, "@1B1 AB"},
  };
  for (const auto& c : kCases) {
    auto plain = Make(c.expr, c.modifiers, c.settings, false);
    auto dfa = Make(c.expr, c.modifiers, c.settings, true);
    ASSERT_NE(plain, nullptr) << c.expr;
    EXPECT_EQ(Matches(*dfa, c.subject), Matches(*plain, c.subject))
        << c.expr << " on " << Printable(c.subject);
  }
  // One object, its settings changed between searches.
  auto r = Make("\\w+", "", {}, true);
  EXPECT_EQ(Matches(*r, "ab-cd"), "[ 0=1:2][ 0=4:2]");
  r->SetWordChars(u"-");
  EXPECT_EQ(Matches(*r, "ab-cd"), "[ 0=3:1]");
  r->SetInvertCase(&OddInversion);
  r->SetExpression(u"(?i)a+");
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:2]");
  r->SetInvertCase(nullptr);
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:1][ 0=3:1]");
  // The engine's own inversion, known to hold once checked, gives way to
  // the next one set.
  r->SetInvertCase(&OddInversion);
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:2]");
  // A function whose results change without a setter is asked again at
  // every search.
  char16_t other = u'@';
  r->SetInvertCase([&other](char16_t c) { return c == u'a' ? other : c; });
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:2]");
  other = u'x';
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:1][ 0=4:1]");
  r->SetInvertCase(nullptr);
  EXPECT_EQ(Matches(*r, "a@Ax"), "[ 0=1:1][ 0=3:1]");
}

// A search from an offset sees the units before it (\b, ^ under m), and a
// search that starts in the middle of a pair does not see a line start.
TEST(DfaTest, SearchFromAnOffset) {
  const struct {
    const char* expr;
    const char* modifiers;
    int32_t offset;
    const char* subject;
  } kCases[] = {
      {"\\bb", "", 2, "ab b"}, {"^b", "m", 3, "a\r\nb"}, {"^", "m", 3, "a\r\nb"},
      {"\\Bb", "", 2, "ab"},   {"$", "m", 2, "a\r\n"},   {"a*", "", 4, "aaa"},
  };
  for (const auto& c : kCases) {
    std::string results[2];
    for (int dfa = 0; dfa < 2; ++dfa) {
      auto r = Make(c.expr, c.modifiers, {}, dfa == 1);
      r->SetInputString(W(c.subject));
      try {
        for (bool found = r->ExecPos(c.offset); found; found = r->ExecNext()) {
          results[dfa] += std::to_string(r->MatchStart(0)) + ":" + std::to_string(r->MatchLength(0)) + " ";
        }
      } catch (const ERegExpr& e) {
        results[dfa] += "error " + std::to_string(e.ErrorCode);
      }
    }
    EXPECT_EQ(results[1], results[0]) << c.expr << " from " << c.offset << " on " << Printable(c.subject);
  }
}

// An automaton whose DFA has more states than the cache holds (which of
// the last 16 units are an "a" is part of the state): the search fills the
// cache with new states at almost every unit, so it is given to the
// backtracker, and the matches are the backtracker's.
TEST(DfaTest, AThrashingCacheLeavesTheSearchToTheBacktracker) {
  Random random(77);
  std::string subject;
  for (int i = 0; i < 30000; ++i) subject += random.OneIn(2) ? 'a' : 'b';
  subject += "c";
  for (int i = 0; i < 3000; ++i) subject += random.OneIn(2) ? 'a' : 'b';
  auto plain = Make("(a|b)*a(a|b){15}[cd]", "", {}, false);
  auto dfa = Make("(a|b)*a(a|b){15}[cd]", "", {}, true);
  EXPECT_EQ(Matches(*dfa, subject), Matches(*plain, subject));
  EXPECT_GT(Matcher::Data(*dfa).dfa.GiveUps(), 0);
}

// A cache too small for the states a search needs, filled slowly (runs of
// other units between short runs of "a" and "b"): it is cleared and the
// search goes on with the states built again.
TEST(DfaTest, AClearedCacheKeepsTheMatches) {
  Random random(78);
  std::string subject;
  for (int i = 0; i < 300; ++i) {
    for (int k = 0; k < 12; ++k) subject += random.OneIn(2) ? 'a' : 'b';
    subject += random.OneIn(3) ? "c" : "";
    subject += std::string(400, '.');
  }
  auto plain = Make("(a|b)*a(a|b){5}[cd]", "", {}, false);
  auto dfa = Make("(a|b)*a(a|b){5}[cd]", "", {}, true);
  Matcher::Data(*dfa).dfa.SetCacheBytes(8 << 10);
  EXPECT_EQ(Matches(*dfa, subject), Matches(*plain, subject));
  EXPECT_GT(Matcher::Data(*dfa).dfa.CacheClears(), 0);
  EXPECT_EQ(Matcher::Data(*dfa).dfa.GiveUps(), 0);
}

// What the DFA leaves to the backtracker: back-references, loops whose
// body can pass without consuming, loops nested beyond the loop stack.
TEST(DfaTest, LeavesToTheBacktracker) {
  const struct {
    const char* expr;
    const char* subject;
  } kCases[] = {
      {"(a)\\1", "aab"},
      {"(a{0,3})*b", "aab"},
      {"(a{0,1}){2,3}b", "aab"},
      {"((((((((((((a){1}){1}){1}){1}){1}){1}){1}){1}){1}){1}){1})", "a"},
  };
  for (const auto& c : kCases) {
    auto plain = Make(c.expr, "", {}, false);
    auto dfa = Make(c.expr, "", {}, true);
    ASSERT_NE(plain, nullptr) << c.expr;
    EXPECT_EQ(Matches(*dfa, c.subject), Matches(*plain, c.subject)) << c.expr;
    EXPECT_FALSE(Matcher::Data(*dfa).dfa.Usable()) << c.expr;
    // The refusal is the plan's from then on: the searches go by the
    // backtracker's route without asking the DFA again.
    EXPECT_NE(Matcher::Data(*dfa).routes.route, SearchRoute::kDfa) << c.expr;
  }
}

// With the planner's own choice, the DFA takes an object's searches (or
// goes on from a lead literal) only once they have covered enough text to
// repay its set-up: a fresh object that searches a few short lines never
// builds it.
TEST(DfaTest, TakesOverOnceEnoughTextWasSearched) {
  const struct {
    const char16_t* expr;
    const char16_t* first;
  } kCases[] = {
      {u"\\w+\\s+\\w+", u"one line"},                       // the DFA's route
      {u"[a-z]+@[a-z]+(\\.[a-z]+)+", u"some@example.org"},  // the lead literal, then the DFA
  };
  const std::u16string line = u"one line without an address, and some@example.org\r\n";
  for (const auto& c : kCases) {
    TRegExpr r;
    r.SetExpression(c.expr);
    int64_t searched = 0;
    for (int k = 0; k < 8; ++k) {
      ASSERT_TRUE(r.Exec(line));
      searched += static_cast<int64_t>(line.size());
    }
    const auto& data = Matcher::Data(r);
    EXPECT_TRUE(data.routes.route == SearchRoute::kDfa || data.routes.resumeByDfa);
    EXPECT_EQ(data.routes.dfaAfter, kDfaAfter);
    EXPECT_FALSE(data.dfa.Built());
    std::u16string text;
    while (static_cast<int64_t>(text.size()) + searched < kDfaAfter) text += line;
    ASSERT_TRUE(r.Exec(text));
    EXPECT_TRUE(data.dfa.Built());
    EXPECT_EQ(r.MatchText(0), c.first);
  }
}

// Fresh objects of one program on several threads at once, with two
// settings that give different automata for it (the word characters decide
// \b): every object finds what one object on one thread finds.
TEST(DfaTest, ObjectsOnManyThreadsShareTheAutomatonOfTheirSettings) {
  std::string subject;
  for (int i = 0; i < 300; ++i) subject += "ab1 a@b b1a_ 1ab ";
  const std::string expr = "\\b[ab1]+\\b";
  auto expected = [&](const std::string& word) {
    Settings settings;
    settings.word = word;
    return Matches(*Make(expr, "", settings, false), subject);
  };
  const std::string kWords[] = {"ab1_", "ab"};
  const std::string want[] = {expected(kWords[0]), expected(kWords[1])};
  ASSERT_NE(want[0], want[1]);
  int differences[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20; ++k) {
        const int which = (t + k) % 2;
        Settings settings;
        settings.word = kWords[which];
        auto r = Make(expr, "", settings, true);
        Matcher::Data(*r).options.dfaAtOnce = true;
        if (Matches(*r, subject) != want[which] || !Matcher::Data(*r).dfa.Usable()) ++differences[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int d : differences) EXPECT_EQ(d, 0);
}

}  // namespace
}  // namespace regexpr
