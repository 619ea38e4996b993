// One generator of expressions and subjects for the engine's tests, the
// fuzz targets and the benchmarks, parameterised by the part of the dialect
// it draws from (a Dialect): the engine's own dialect with or without
// back-references, everything the compiler reads (also what it refuses),
// and the part that PCRE2 reads the same way (Pcre2Peer.h lists where the
// two differ and how each subset keeps clear of it).
//
// The choices come from a Source: Random for the tests (a fixed seed gives
// the same cases on every run) or a fuzzer's input. A Source has
// Below(n), a number in [0, n), and Exhausted(), true once a fuzzer's
// input is used up (the generator then stops adding pieces).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Random.h"

namespace regexpr::testing {

// How a repeated operand gets its quantifier.
enum class QuantifierRule {
  kAny,             // any of the list, non-greedy one time in three
  kNoRangeOnEmpty,  // also a bounded range, but not on a group that can match empty
  kOnceOnEmpty,     // what can match empty is repeated at most once
  kListed,          // the list as it is (it holds "" and the non-greedy forms)
};

struct Dialect {
  std::vector<const char*> zeroWidth;                // anchors, in-expression modifiers, comments
  uint32_t zeroWidthOdds;                            // one piece in this many is zero-width
  bool quantifiedZeroWidth;                          // a zero-width piece may get a "?" (one in eight)
  std::vector<const char*> atoms;                    // one-character terms
  std::vector<const char*> literals;                 // longer literals, never quantified (optional)
  bool backReferences;                               // to groups closed earlier
  bool emptyBackReferences;                          // count every back-reference as able to match empty
  uint32_t minPiecesTop, minPiecesInner, maxPieces;  // pieces per alternative
  QuantifierRule quantifierRule;
  std::vector<const char*> quantifiers;
  std::vector<const char*> ranges;  // kNoRangeOnEmpty: the bounded ranges
  const char* subjectUnits;         // what subjects are made of (repeats weigh)
  bool subjectsEndBeforeLf;         // a subject never ends in LF
  // A group may be repeated {0}: PCRE2 reads "^" inside such a group as
  // anchoring the whole search (Pcre2Peer.h), so its dialects get {1} instead.
  bool zeroRepeatedGroups = true;

  // The engine's dialect over a, b, c, 1, blank, "@", "." and LF: classes,
  // anchors, groups, alternation, every quantifier (greedy and not, counted,
  // also on groups, so counted loops and BRANCH/BACK loops).
  static const Dialect& Engine() {
    static const Dialect d = EngineDialect(false);
    return d;
  }
  // The same with back-references to groups closed earlier.
  static const Dialect& EngineWithBackReferences() {
    static const Dialect d = EngineDialect(true);
    return d;
  }

  // Everything the compiler reads, also what it refuses: terms with width
  // (a back-reference without its group, "{", "a{,2}", U+0000 in a class),
  // zero-width terms and in-expression settings that a quantifier may
  // follow, and quantifiers on anything.
  static const Dialect& EngineSyntax() {
    static const Dialect d{
        .zeroWidth = {"^", "$", "\\b", "\\B", "\\A", "\\Z", "(?i)", "(?-g)", "(?#c)", "(?m)", "(?x) #c\n",
                      "(?-s)", " "},
        .zeroWidthOdds = 8,
        .quantifiedZeroWidth = true,
        .atoms = {"a",   "bc",    "xyz",   ".", "[a-c]", "[^x]",     "[]-]",  "\\d",    "\\w", "\\s",
                  "\\1", "\\x41", "\\x00", "{", "}",     "[\\x00z]", "a{,2}", "[\\w-]", "\\.", "[a-c-e]"},
        .literals = {},
        .backReferences = true,
        .emptyBackReferences = false,
        .minPiecesTop = 1,
        .minPiecesInner = 0,
        .maxPieces = 3,
        .quantifierRule = QuantifierRule::kListed,
        .quantifiers = {"", "", "", "*", "+", "?", "*?", "+?", "??", "{2}", "{0,3}", "{2,}?", "{0}", "{1,1}"},
        .ranges = {},
        .subjectUnits = "aaabbbcc1 @.\n",
        .subjectsEndBeforeLf = false,
    };
    return d;
  }

  // The part of the dialect that PCRE2 reads the same way (Pcre2Peer.h):
  // literals, ".", classes without class escapes, \d \D \w \W \s \S, \b
  // \B, ^ and $, groups, alternation, greedy and non-greedy *, +, ?, {n},
  // {n,}, {n,m} on characters and groups, back-references to groups closed
  // earlier; bounded ranges stay off groups that can match empty. Subjects
  // over a, b, c, 1, blank and LF, never ending in LF.
  static const Dialect& SharedWithPcre2() {
    static const Dialect d{
        .zeroWidth = {"^", "$", "\\b", "\\B"},
        .zeroWidthOdds = 12,
        .quantifiedZeroWidth = false,
        .atoms = {"a", "b", "c", "a", "b", ".", "[ab]", "[^a]", "[a-c1]", "\\d", "\\D", "\\w", "\\W", "\\s",
                  "\\S", " ", "c"},
        .literals = {},
        .backReferences = true,
        .emptyBackReferences = true,
        .minPiecesTop = 1,
        .minPiecesInner = 1,
        .maxPieces = 3,
        .quantifierRule = QuantifierRule::kNoRangeOnEmpty,
        .quantifiers = {"*", "+", "?", "{2}", "{1,}", "{0,}", "{3}"},
        .ranges = {"{0,2}", "{2,3}", "{0}", "{1,2}"},
        .subjectUnits = "aaabbbcc1 \n",
        .subjectsEndBeforeLf = true,
        .zeroRepeatedGroups = false,
    };
    return d;
  }

  // A wider part shared with PCRE2: also escaped metacharacters and \x
  // codes, classes with ranges, negation and \d \w \s inside, \A \Z,
  // in-expression modifiers (?i) (?-i) (?s) (?-s) (?m) (?-m), comments,
  // upper-case letters; what can match empty is repeated at most once.
  static const Dialect& SharedWithPcre2Extended() {
    static const Dialect d{
        .zeroWidth = {"^", "$", "\\b", "\\B", "\\A", "\\Z", "(?i)", "(?-i)", "(?s)", "(?-s)", "(?m)", "(?-m)",
                      "(?#x)"},
        .zeroWidthOdds = 10,
        .quantifiedZeroWidth = false,
        .atoms = {"a",      "b",      "c",     "A",      "B",       "1",    " ",     ".",    "ab",
                  "aB",     "\\.",    "\\*",   "\\x61",  "\\x{42}", "\\n",  "[ab]",  "[^a]", "[a-c1]",
                  "[A-Ca]", "[^\\s]", "[\\d]", "[\\w-]", "[a\\-c]", "[]a]", "[^]b]", "\\d",  "\\D",
                  "\\w",    "\\W",    "\\s",   "\\S",    "[.]",     "[\\n]"},
        .literals = {},
        .backReferences = true,
        .emptyBackReferences = false,
        .minPiecesTop = 1,
        .minPiecesInner = 0,
        .maxPieces = 4,
        .quantifierRule = QuantifierRule::kOnceOnEmpty,
        .quantifiers = {"*", "+", "?", "{2}", "{0,2}", "{1,}", "{2,3}", "{0}", "{1,2}", "{0,1}", "{3,}"},
        .ranges = {},
        .subjectUnits = "aaabbbcc1 \nAB",
        .subjectsEndBeforeLf = true,
        .zeroRepeatedGroups = false,
    };
    return d;
  }

 private:
  static Dialect EngineDialect(bool backReferences) {
    return {
        .zeroWidth = {"^", "$", "\\b", "\\B"},
        .zeroWidthOdds = 12,
        .quantifiedZeroWidth = false,
        .atoms = {"a", "b", "c", "@", "\\.", ".", "[ab]", "[^a]", "[^@]", "[a-c1]", "[a-c.]", "\\d", "\\D",
                  "\\w", "\\W", "\\s", "\\S", " ", "[@b]"},
        .literals = {"ab", "@b", "a.", "ba", "c@"},
        .backReferences = backReferences,
        .emptyBackReferences = false,
        .minPiecesTop = 1,
        .minPiecesInner = 1,
        .maxPieces = 3,
        .quantifierRule = QuantifierRule::kAny,
        .quantifiers = {"*", "+", "?", "{2}", "{1,}", "{0,}", "{0,2}", "{2,3}", "{1,2}", "{0}"},
        .ranges = {},
        .subjectUnits = "aaabbbcc1 @.\n",
        .subjectsEndBeforeLf = false,
    };
  }
};

// Builds an expression for this engine and, beside it, the same expression
// for a peer engine: they differ only when the peer is to read every
// quantifier as non-greedy (this engine's modifier g off).
template <class Source>
class ExpressionGenerator {
 public:
  ExpressionGenerator(Source& source, const Dialect& dialect) : source_(source), d_(dialect) {}
  // The engine's dialect, with or without back-references.
  ExpressionGenerator(Source& source, bool backReferences)
      : ExpressionGenerator(source,
                            backReferences ? Dialect::EngineWithBackReferences() : Dialect::Engine()) {}

  // A new expression; `peerLazy` makes every quantifier of the peer's text
  // non-greedy.
  std::string Next(bool peerLazy = false) {
    groups_ = 0;
    closed_.clear();
    ours_.clear();
    peer_.clear();
    afterReference_ = false;
    peerLazy_ = peerLazy;
    Alternatives(0);
    return ours_;
  }
  // The last expression as the peer reads it.
  const std::string& Peer() const { return peer_; }

  // A one-character term of the dialect.
  std::string CharTerm() { return Pick(d_.atoms); }

  // A quantifier of the dialect's list, non-greedy one time in three.
  std::string Quantifier() {
    std::string q = Pick(d_.quantifiers);
    if (OneIn(3)) q += "?";
    return q;
  }

 private:
  uint32_t Below(uint32_t n) { return source_.Below(n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  const char* Pick(const std::vector<const char*>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

  void Emit(const std::string& s) {
    // A digit right after a back-reference would extend its number.
    const std::string text = afterReference_ && s[0] >= '0' && s[0] <= '9' ? "[" + s + "]" : s;
    afterReference_ = s[0] == '\\' && s.size() > 1 && s[1] >= '1' && s[1] <= '9';
    ours_ += text;
    peer_ += text;
  }

  // Each returns whether what it emitted can match the empty string.
  bool Alternatives(int depth) {
    bool empty = Sequence(depth);
    while (!source_.Exhausted() && OneIn(depth == 0 ? 4 : 3)) {
      Emit("|");
      empty = Sequence(depth) || empty;
    }
    return empty;
  }

  bool Sequence(int depth) {
    bool empty = true;
    const uint32_t min = depth == 0 ? d_.minPiecesTop : d_.minPiecesInner;
    const uint32_t pieces = min + Below(d_.maxPieces - min + 1);
    for (uint32_t k = 0; k < pieces && !source_.Exhausted(); ++k) empty = Piece(depth) && empty;
    return empty;
  }

  bool Piece(int depth) {
    if (OneIn(d_.zeroWidthOdds)) {
      Emit(Pick(d_.zeroWidth));
      if (d_.quantifiedZeroWidth && OneIn(8)) Quantifier("?", false);
      return true;
    }
    const uint32_t kind = Below(10);
    bool empty = false, group = false;
    if (kind < 3 && depth < 3 && groups_ < 9) {
      const int number = ++groups_;
      Emit("(");
      empty = Alternatives(depth + 1);
      Emit(")");
      closed_.push_back(number);
      canBeEmpty_[number] = empty;
      group = true;
    } else if (kind == 3 && d_.backReferences && !closed_.empty()) {
      const int number = closed_[Below(static_cast<uint32_t>(closed_.size()))];
      Emit("\\" + std::to_string(number));
      empty = d_.emptyBackReferences || canBeEmpty_[number];
    } else if (kind == 4 && !d_.literals.empty()) {
      Emit(Pick(d_.literals));
      return false;  // a quantifier would take only its last character
    } else {
      Emit(Pick(d_.atoms));
    }
    if (OneIn(2)) return empty;

    std::string q = Pick(d_.quantifiers);
    bool lazy = false;
    switch (d_.quantifierRule) {
      case QuantifierRule::kAny:
        lazy = OneIn(3);
        break;
      case QuantifierRule::kNoRangeOnEmpty:
        if (OneIn(2) && !(group && empty)) q = Pick(d_.ranges);
        lazy = OneIn(3);
        break;
      case QuantifierRule::kOnceOnEmpty:
        if (empty && !AtMostOnce(q)) return empty;
        lazy = OneIn(3);
        break;
      case QuantifierRule::kListed:
        break;
    }
    if (group && q == "{0}" && !d_.zeroRepeatedGroups) q = "{1}";
    Quantifier(q, lazy);
    return empty || FromZero(q);
  }

  void Quantifier(const std::string& q, bool lazy) {
    ours_ += q + (lazy ? "?" : "");
    peer_ += q + (lazy || (peerLazy_ && !q.empty()) ? "?" : "");
    afterReference_ = false;
  }

  static bool FromZero(const std::string& q) {
    return !q.empty() && (q[0] == '*' || q[0] == '?' || q.rfind("{0", 0) == 0);
  }
  static bool AtMostOnce(const std::string& q) { return q == "?" || q == "{0}" || q == "{0,1}"; }

  Source& source_;
  const Dialect& d_;
  int groups_ = 0;
  std::vector<int> closed_;
  bool canBeEmpty_[10] = {};
  bool afterReference_ = false;
  bool peerLazy_ = false;
  std::string ours_, peer_;
};

// A subject of the dialect's units, at most `maxLength` long.
template <class Source>
std::string Subject(Source& source, const Dialect& dialect, uint32_t maxLength) {
  std::string s;
  const uint32_t length = source.Below(maxLength + 1);
  const auto units = static_cast<uint32_t>(std::strlen(dialect.subjectUnits));
  for (uint32_t i = 0; i < length; ++i) s += dialect.subjectUnits[source.Below(units)];
  if (dialect.subjectsEndBeforeLf) {
    while (!s.empty() && s.back() == '\n') s.back() = 'a';
  }
  return s;
}

// A subject of the engine's dialect.
inline std::string Subject(Random& random, uint32_t maxLength = 12) {
  return Subject(random, Dialect::Engine(), maxLength);
}

}  // namespace regexpr::testing
