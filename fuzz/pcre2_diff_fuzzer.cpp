// Fuzz target: the engine against PCRE2 on the expressions whose meaning the
// two share. The input's bytes drive a generator of expressions, modifiers
// and subjects; every match of the Exec/ExecNext loop, with groups 0 to 9,
// must agree.
//
// The generated constructs: literals (also escaped metacharacters and \x
// codes), ".", classes with ranges, negation and \d \w \s inside, \d \D \w
// \W \s \S, ^ $ \A \Z \b \B, groups, alternation, in-expression modifiers
// (?i) (?-i) (?s) (?-s) (?m) (?-m), comments (?#...), greedy and non-greedy
// *, +, ?, {n}, {n,}, {n,m} on characters and groups, back-references to
// groups closed earlier (also repeated), and the modifiers i, m, s and g
// (g off makes every repetition non-greedy: PCRE2 gets the "?" forms). The
// subjects use a, b, c, A, B, 1, blank and LF, and never end in LF.
//
// Left out because the meaning differs: $ and \Z also before a final LF
// there (the subjects never end in LF, and outside m PCRE2 is told
// DOLLAR_ENDONLY); "." and line breaks (DOTALL follows s); the other line
// separators of the multi-line mode (CR, VT, FF, U+2028, U+2029: never in a
// subject); VT in \s; non-ASCII \w, \d, \b and case folding (subjects are
// ASCII); {,n}, \z, \G, \Q, \0 and \10; class escapes that are plain letters
// here (\b, \D, \W, \S in a class); a back-reference inside its own group;
// a quantifier after a quantifier (an error here, possessive there); a
// repeated operand that can match the empty string (here a pass that matched
// nothing starts no further pass at the same position, PCRE2 goes on with
// a counted loop), which is only generated with at most one copy.
// Expressions that either engine refuses are skipped, and so are subjects on
// which PCRE2 hits its match limit.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <fuzzer/FuzzedDataProvider.h>
#include <pcre2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "RegExpr.h"

namespace {

struct Modifiers {
  bool i, m, s, g;
};

// Builds one expression twice: for this engine and for PCRE2 (they differ
// only in non-greedy markers when modifier g is off).
class Generator {
 public:
  Generator(FuzzedDataProvider& in, bool greedy) : in_(in), greedy_(greedy) {}

  void Run() { Alternatives(0); }
  std::string ours, theirs;

 private:
  void Emit(const std::string& s) {
    // A digit right after a back-reference would extend its number there.
    const std::string text = afterReference_ && s[0] >= '0' && s[0] <= '9' ? "[" + s + "]" : s;
    afterReference_ = s[0] == '\\' && s.size() > 1 && s[1] >= '1' && s[1] <= '9';
    ours += text;
    theirs += text;
  }
  template <size_t N>
  const char* Pick(const char* const (&items)[N]) {
    return items[in_.ConsumeIntegralInRange<size_t>(0, N - 1)];
  }
  bool OneIn(unsigned n) { return in_.ConsumeIntegralInRange<unsigned>(0, n - 1) == 0; }

  // Each returns whether what it emitted can match the empty string.
  bool Alternatives(int depth) {
    bool empty = Sequence(depth);
    while (in_.remaining_bytes() > 0 && OneIn(depth == 0 ? 4 : 3)) {
      Emit("|");
      empty = Sequence(depth) || empty;
    }
    return empty;
  }

  bool Sequence(int depth) {
    bool empty = true;
    const unsigned pieces = in_.ConsumeIntegralInRange<unsigned>(depth == 0 ? 1 : 0, 4);
    for (unsigned k = 0; k < pieces && in_.remaining_bytes() > 0; ++k) empty = Piece(depth) && empty;
    return empty;
  }

  bool Piece(int depth) {
    static const char* const kZeroWidth[] = {"^",     "$",    "\\b",   "\\B",  "\\A",   "\\Z",  "(?i)",
                                             "(?-i)", "(?s)", "(?-s)", "(?m)", "(?-m)", "(?#x)"};
    static const char* const kAtoms[] = {
        "a",       "b",     "c",       "A",   "B",    "1",    " ",      ".",      "ab",     "aB",    "\\.",
        "\\*",     "\\x61", "\\x{42}", "\\n", "[ab]", "[^a]", "[a-c1]", "[A-Ca]", "[^\\s]", "[\\d]", "[\\w-]",
        "[a\\-c]", "[]a]",  "[^]b]",   "\\d", "\\D",  "\\w",  "\\W",    "\\s",    "\\S",    "[.]",   "[\\n]"};
    struct Quantifier {
      const char* text;
      bool fromZero, once;  // can match no copy; at most one copy
    };
    static const Quantifier kQuantifiers[] = {
        {"*", true, false},      {"+", false, false},    {"?", true, true},       {"{2}", false, false},
        {"{0,2}", true, false},  {"{1,}", false, false}, {"{2,3}", false, false}, {"{0}", true, true},
        {"{1,2}", false, false}, {"{0,1}", true, true},  {"{3,}", false, false}};
    if (OneIn(10)) {
      Emit(Pick(kZeroWidth));
      return true;
    }
    const unsigned kind = in_.ConsumeIntegralInRange<unsigned>(0, 9);
    bool empty = false;
    if (kind < 3 && depth < 3 && groups_ < 9) {
      const int number = ++groups_;
      Emit("(");
      empty = Alternatives(depth + 1);
      Emit(")");
      closed_.push_back(number);
      canBeEmpty_[number] = empty;
    } else if (kind == 3 && !closed_.empty()) {
      const int number = closed_[in_.ConsumeIntegralInRange<size_t>(0, closed_.size() - 1)];
      Emit("\\" + std::to_string(number));
      empty = canBeEmpty_[number];
    } else {
      Emit(Pick(kAtoms));
    }
    if (OneIn(2)) return empty;
    const Quantifier& q = kQuantifiers[in_.ConsumeIntegralInRange<size_t>(0, std::size(kQuantifiers) - 1)];
    // A loop whose pass matched the empty string starts no other pass at the
    // same position here; PCRE2 lets a counted loop go on. So an operand that
    // can match the empty string is repeated at most once.
    if (empty && !q.once) return empty;
    const bool lazy = OneIn(3);
    ours += std::string(q.text) + (lazy ? "?" : "");
    theirs += std::string(q.text) + (lazy || !greedy_ ? "?" : "");
    afterReference_ = false;
    return empty || q.fromZero;
  }

  FuzzedDataProvider& in_;
  bool greedy_;
  int groups_ = 0;
  std::vector<int> closed_;
  bool canBeEmpty_[10] = {};
  bool afterReference_ = false;
};

// One match: "start,end" (0-based) per group 0 to 9, "-" when unset.
using Match = std::vector<std::string>;

std::string Span(long start, long end) {
  return std::to_string(start) + "," + std::to_string(end);
}

std::optional<std::vector<Match>> OurMatches(const std::string& expr, const std::string& subject,
                                             Modifiers m) {
  regexpr::TRegExpr r;
  r.SetModifierI(m.i);
  r.SetModifierM(m.m);
  r.SetModifierS(m.s);
  r.SetModifierG(m.g);
  r.SetExpression(std::u16string(expr.begin(), expr.end()));
  try {
    r.Compile();
  } catch (const regexpr::ERegExpr& e) {
    FUZZ_CHECK(fuzz::CompileErrorCodes().count(e.ErrorCode) == 1,
               expr + " raised " + std::to_string(e.ErrorCode));
    return std::nullopt;
  }
  std::vector<Match> out;
  for (bool found = r.Exec(std::u16string(subject.begin(), subject.end())); found; found = r.ExecNext()) {
    Match match;
    for (int32_t n = 0; n < 10; ++n) {
      const int32_t start = r.MatchStart(n);
      match.push_back(start < 0 ? "-" : Span(start - 1, start - 1 + r.MatchLength(n)));
    }
    out.push_back(match);
  }
  return out;
}

struct Pcre2 {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  ~Pcre2() {
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

// nullopt when PCRE2 gives up (match limit).
std::optional<std::vector<Match>> TheirMatches(Pcre2& p, const std::string& subject) {
  std::vector<Match> out;
  for (size_t start = 0; start <= subject.size();) {
    const int rc = pcre2_match(p.code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                               p.data, p.context);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return std::nullopt;
    const PCRE2_SIZE* v = pcre2_get_ovector_pointer(p.data);
    Match match;
    for (int n = 0; n < 10; ++n) {
      const bool set = n < rc && v[2 * n] != PCRE2_UNSET;
      match.push_back(set ? Span(static_cast<long>(v[2 * n]), static_cast<long>(v[2 * n + 1])) : "-");
    }
    out.push_back(match);
    start = v[1] + (v[0] == v[1] ? 1 : 0);
  }
  return out;
}

std::string Describe(const std::vector<Match>& matches) {
  std::string out;
  for (const auto& m : matches) {
    out += "[";
    for (size_t n = 0; n < m.size(); ++n) out += (n ? " " : "") + m[n];
    out += "] ";
  }
  return out.empty() ? "(none)" : out;
}

std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const Modifiers mods{in.ConsumeBool(), in.ConsumeBool(), !in.ConsumeBool(), !in.ConsumeBool()};
  // Subjects first, so that the generator may use up the rest.
  std::vector<std::string> subjects;
  const unsigned count = in.ConsumeIntegralInRange<unsigned>(1, 4);
  for (unsigned k = 0; k < count; ++k) {
    static const char kUnits[] = "aaabbbcc1 \nAB";
    std::string s;
    const unsigned length = in.ConsumeIntegralInRange<unsigned>(0, 12);
    for (unsigned i = 0; i < length; ++i)
      s += kUnits[in.ConsumeIntegralInRange<size_t>(0, sizeof(kUnits) - 2)];
    while (!s.empty() && s.back() == '\n') s.back() = 'a';
    subjects.push_back(s);
  }
  Generator gen(in, mods.g);
  gen.Run();
  if (gen.ours.empty()) return 0;  // no expression: 1003 by design
  if (std::getenv("FUZZ_VERBOSE") != nullptr) {
    std::fprintf(stderr, "expression %s (PCRE2: %s)\n", gen.ours.c_str(), gen.theirs.c_str());
    for (const std::string& subject : subjects)
      std::fprintf(stderr, "subject \"%s\"\n", Escaped(subject).c_str());
  }

  Pcre2 p;
  uint32_t options = mods.s ? PCRE2_DOTALL : 0;
  options |= mods.m ? PCRE2_MULTILINE : 0;
  options |= PCRE2_DOLLAR_ENDONLY;  // applies only where multi-line does not
  // Without its shortcuts, PCRE2's match limit stands for the work of a plain
  // backtracking search; the shortcuts change no result.
  options |= PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE | PCRE2_NO_DOTSTAR_ANCHOR;
  if (mods.i) options |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  p.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(gen.theirs.data()), gen.theirs.size(), options, &error,
                         &offset, nullptr);
  if (p.code == nullptr) return 0;
  p.data = pcre2_match_data_create(10, nullptr);
  p.context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(p.context, 100000);

  for (const std::string& subject : subjects) {
    // PCRE2 first: where it reaches its match limit, this engine (also a
    // backtracking one, and without PCRE2's shortcuts) may take exponential
    // time, so the subject is skipped.
    const auto theirs = TheirMatches(p, subject);
    if (!theirs) continue;
    const auto ours = OurMatches(gen.ours, subject, mods);
    if (!ours) return 0;
    if (*ours != *theirs) {
      fuzz::Fail("expression " + gen.ours + " (PCRE2: " + gen.theirs + ") modifiers " + (mods.i ? "i" : "") +
                 (mods.m ? "m" : "") + (mods.s ? "s" : "") + (mods.g ? "g" : "") + " subject \"" +
                 Escaped(subject) + "\"\n  ours:  " + Describe(*ours) + "\n  PCRE2: " + Describe(*theirs));
    }
  }
  return 0;
}
