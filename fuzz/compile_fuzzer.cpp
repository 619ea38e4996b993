// Fuzz target: compiling any expression under any settings.
//
// Input: option byte 0 (bits 0-3: which settings fields apply, bit 4: set
// the modifiers through the single-letter setters as well), then fields:
// modifier string, expression, word characters, space characters, line
// separators, paired separator.
//
// What must hold:
//   - the modifier string raises nothing but 1013, the paired separator
//     nothing but 128;
//   - compiling either succeeds or raises a syntax error (never 114, the
//     passes disagreeing, nor 119), with a position inside the expression,
//     the message ending in " (pos N)", the object's CompilerErrorPos back
//     at 0 and LastError giving the code once;
//   - a compiled program dumps, and the dump describes a well-formed program:
//     nodes back to back from unit 1, every next link and loop body on a node,
//     a single END as the last node, valid group numbers and counts;
//   - compiling the same text again gives the same dump;
//   - a U+0000 ends the expression: the text after it changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "RegExpr.h"

namespace {

using fuzz::Fail;
using fuzz::Printable;

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string Width2(int32_t v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(s.begin(), 2 - s.size(), ' ');
  return std::u16string(s.begin(), s.end());
}

// Reads a signed decimal number at `at`; false when there is none.
bool ReadNumber(const std::u16string& s, size_t& at, long long& value) {
  bool negative = false;
  if (at < s.size() && s[at] == u'-') {
    negative = true;
    ++at;
  }
  const size_t first = at;
  value = 0;
  while (at < s.size() && s[at] >= u'0' && s[at] <= u'9' && at - first < 12)
    value = value * 10 + (s[at++] - u'0');
  if (negative) value = -value;
  return at > first;
}

bool Expect(const std::u16string& s, size_t& at, const std::u16string& text) {
  if (s.compare(at, text.size(), text) != 0) return false;
  at += text.size();
  return true;
}

struct Node {
  int32_t index;
  std::string name;
  long long next;  // 0 = none
  long long body = -1;
};

// Checks the dump of a compiled program with `groups` groups; returns an
// empty string when it is well formed, else what is wrong.
std::string CheckDump(const std::u16string& dump, int groups) {
  static const std::vector<std::string> kStringOps = {"EXACTLY", "EXACTLY/CI", "ANYOF",
                                                      "ANYBUT",  "ANYOF/CI",   "ANYBUT/CI"};
  static const std::vector<std::string> kPlainOps = {
      "END",       "BOL",      "EOL",      "ANY",       "BRANCH",    "BACK",     "NOTHING",  "STAR",
      "PLUS",      "ANYDIGIT", "NOTDIGIT", "ANYLETTER", "NOTLETTER", "ANYSPACE", "NOTSPACE", "COMMENT",
      "LOOPENTRY", "STARNG",   "PLUSNG",   "BOLML",     "EOLML",     "ANYML",    "BOUND",    "NOTBOUND"};
  auto in = [](const std::vector<std::string>& v, const std::string& s) {
    for (const auto& x : v)
      if (x == s) return true;
    return false;
  };

  std::vector<Node> nodes;
  std::vector<bool> isNode;
  size_t at = 0;
  int32_t index = 1;
  for (;;) {
    const std::string where = "node at " + std::to_string(index);
    if (!Expect(dump, at, Width2(index) + u":")) return where + ": no line for it";
    const size_t nameStart = at;
    while (at < dump.size() && dump[at] != u' ') ++at;
    Node node{index, Ascii(dump.substr(nameStart, at - nameStart)), 0};
    if (Expect(dump, at, u" (0)")) {
      node.next = 0;
    } else if (Expect(dump, at, u" (") && ReadNumber(dump, at, node.next) && Expect(dump, at, u") ")) {
      if (node.next == 0) return where + ": next link printed as (0) with a blank";
    } else {
      return where + ": bad next link";
    }

    int32_t size = 3;  // the head
    if (in(kStringOps, node.name)) {
      // The operand text runs up to the line end after which the next node's
      // line begins; it may itself hold CR LF.
      size_t k = 0;
      for (;; ++k) {
        if (at + k + 2 > dump.size()) return where + ": operand without its line end";
        const int32_t nextIndex = index + 3 + static_cast<int32_t>(k) + 1;
        if (dump.compare(at + k, 2, u"\r\n") == 0 &&
            dump.compare(at + k + 2, Width2(nextIndex).size() + 1, Width2(nextIndex) + u":") == 0)
          break;
      }
      for (size_t i = 0; i < k; ++i)
        if (dump[at + i] == 0) return where + ": U+0000 inside an operand";
      if (node.name.rfind("ANY", 0) != 0 && k == 0) return where + ": empty literal";
      at += k;
      size += static_cast<int32_t>(k) + 1;
    } else if (node.name == "BSUBEXP" || node.name == "BSUBEXP/CI") {
      long long n = 0;
      if (!Expect(dump, at, u" \\") || !ReadNumber(dump, at, n)) return where + ": bad back-reference";
      if (n < 1 || n > 9) return where + ": back-reference to group " + std::to_string(n);
      size += 1;
    } else if (node.name == "BRACES" || node.name == "BRACESNG") {
      long long min = 0, max = 0;
      if (!Expect(dump, at, u"{") || !ReadNumber(dump, at, min) || !Expect(dump, at, u",") ||
          !ReadNumber(dump, at, max) || !Expect(dump, at, u"}"))
        return where + ": bad counts";
      if (min < 0 || min > max || max > 2147483646) return where + ": counts out of order";
      size += 4;
    } else if (node.name == "LOOP" || node.name == "LOOPNG") {
      long long min = 0, max = 0;
      if (!Expect(dump, at, u" -> (") || !ReadNumber(dump, at, node.body) || !Expect(dump, at, u") {") ||
          !ReadNumber(dump, at, min) || !Expect(dump, at, u",") || !ReadNumber(dump, at, max) ||
          !Expect(dump, at, u"}"))
        return where + ": bad loop operand";
      if (min < 0 || min > max || max > 2147483646) return where + ": loop counts out of order";
      if (node.body >= index) return where + ": loop body not before the loop";
      size += 6;
    } else if (node.name.rfind("OPEN[", 0) == 0 || node.name.rfind("CLOSE[", 0) == 0) {
      const size_t open = node.name.find('[');
      const int n = std::atoi(node.name.c_str() + open + 1);
      if (n < 1 || n > groups || node.name != node.name.substr(0, open + 1) + std::to_string(n) + "]")
        return where + ": bad group node " + node.name;
    } else if (!in(kPlainOps, node.name)) {
      return where + ": unknown opcode " + node.name;
    }
    if (!Expect(dump, at, u"\r\n")) return where + ": no line end";
    nodes.push_back(node);
    isNode.resize(static_cast<size_t>(index) + 1, false);
    isNode[static_cast<size_t>(index)] = true;
    index += size;
    if (node.name == "END") break;
  }
  // The hint line (a must-have literal may itself hold CR LF).
  if (dump.size() < at + 2 || dump.compare(dump.size() - 2, 2, u"\r\n") != 0) return "no hint line";

  auto onNode = [&](long long i) { return i >= 1 && i < index && isNode[static_cast<size_t>(i)]; };
  for (const Node& n : nodes) {
    const std::string where = "node at " + std::to_string(n.index);
    if (n.next != 0 && !onNode(n.next)) return where + ": next link to " + std::to_string(n.next);
    if (n.body >= 0 && !onNode(n.body)) return where + ": loop body at " + std::to_string(n.body);
    if (n.name == "END" && n.index != nodes.back().index) return where + ": END before the last node";
  }
  if (nodes.front().name != "BRANCH") return "first node is not a BRANCH";
  return {};
}

// An upper bound for the number of groups.
int CountGroups(const std::u16string& expr) {
  int opens = 0;
  for (char16_t c : expr) opens += c == u'(';
  return opens < 14 ? opens : 14;
}

void Configure(regexpr::TRegExpr& r, const fuzz::Fields& f) {
  const uint8_t opts = f.Option(0);
  if (opts & 16) {
    r.SetModifierI(opts & 32);
    r.SetModifierX(opts & 64);
    r.SetModifierG(!(opts & 128));
  }
  fuzz::ApplyModifierStr(r, f.Get(0));
  fuzz::ApplySettings(r, f, 2, opts & 15);
}

// Compiles `expr` under the settings of `f` and checks the outcome.
void CheckCompile(const fuzz::Fields& f, const std::u16string& expr) {
  const std::u16string text = fuzz::EngineText(expr);

  regexpr::TRegExpr r;
  Configure(r, f);
  r.SetExpression(expr);
  try {
    r.Compile();
  } catch (const regexpr::ERegExpr& e) {
    const std::string what = "code " + std::to_string(e.ErrorCode) + " for " + Printable(expr);
    if (expr.empty()) {
      FUZZ_CHECK(e.ErrorCode == regexpr::kErrNoExpression, what);
      return;
    }
    FUZZ_CHECK(fuzz::CompileErrorCodes().count(e.ErrorCode) == 1, what);
    FUZZ_CHECK(e.CompilerErrorPos >= 0 && e.CompilerErrorPos <= static_cast<int32_t>(text.size()),
               what + " at " + std::to_string(e.CompilerErrorPos));
    const std::u16string suffix = u" (pos " + [&] {
      const std::string n = std::to_string(e.CompilerErrorPos);
      return std::u16string(n.begin(), n.end());
    }() + u")";
    const std::u16string message = e.Message();
    FUZZ_CHECK(message.size() > suffix.size() &&
                   message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0,
               what);
    FUZZ_CHECK(r.CompilerErrorPos() == 0, what);
    FUZZ_CHECK(r.LastError() == e.ErrorCode && r.LastError() == 0, what);
    return;
  }
  // A text that begins with U+0000 is stored and compiles as the empty
  // expression; only the empty string itself leaves no expression.
  FUZZ_CHECK(!expr.empty(), "the empty expression compiled");

  std::u16string dump;
  try {
    dump = r.Dump();
  } catch (const regexpr::ERegExpr& e) {
    Fail("Dump raised " + std::to_string(e.ErrorCode) + " for " + Printable(expr));
  }
  const std::string problem = CheckDump(dump, CountGroups(text));
  if (!problem.empty()) Fail(problem + " for " + Printable(expr) + "\n" + Printable(dump));

  // Compiling the same text again, on this object and on a new one, gives the
  // same program.
  r.Compile();
  FUZZ_CHECK(r.Dump() == dump, Printable(expr));
  regexpr::TRegExpr again;
  Configure(again, f);
  again.SetExpression(expr);
  FUZZ_CHECK(again.Dump() == dump, Printable(expr));
}

// The dump, or the error with its position.
std::u16string Outcome(const fuzz::Fields& f, const std::u16string& expr) {
  regexpr::TRegExpr r;
  Configure(r, f);
  r.SetExpression(expr);
  try {
    return r.Dump();
  } catch (const regexpr::ERegExpr& e) {
    const std::string s =
        "error " + std::to_string(e.ErrorCode) + " at " + std::to_string(e.CompilerErrorPos);
    return std::u16string(s.begin(), s.end());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const fuzz::Fields f(data, size, 1);
  const std::u16string expr = f.Get(1);
  CheckCompile(f, expr);
  // A U+0000 ends the expression: what follows it is never read.
  const std::u16string text = fuzz::EngineText(expr);
  if (text.size() != expr.size() && !text.empty()) {
    FUZZ_CHECK(Outcome(f, expr) == Outcome(f, text), "text after U+0000 read in " + Printable(expr));
  }
  return 0;
}
