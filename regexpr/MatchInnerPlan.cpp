// The required inner literal's plan: a literal every match contains, which
// the search (MatchInner.cpp) finds before it looks for the match's start,
// and the units and width that can come before it.
//
// The analysis looks at the program as a graph: each node leads to the
// nodes the interpreter can go on with (the next node, a BRANCH's
// alternative and the one after it, a loop's body and its exit; a repeat
// node leads to its successor and stands for its operand's copies). A
// case-sensitive literal node L is required when END cannot be reached from
// the program's first node without passing L: then every match passes L,
// and the first time it does, it has consumed the text before L's
// occurrence only through the nodes reachable from the first node without
// passing L. Those nodes give the units that can come before the
// occurrence (`before`: the union of what each of them can consume, under
// the object's word, space and separator characters) and how many there
// can be (`width`: the longest path to L, unbounded when the nodes form a
// cycle or a repeat has no bound).
#include <algorithm>

#include "MatchInner.h"
#include "MatchSearch.h"
#include "Program.h"

namespace regexpr {

namespace {

constexpr int64_t kUnbounded = kMaxCount;
constexpr size_t kMaxProgram = 1 << 16;
constexpr size_t kMaxCandidates = 8;

// Single units that are too common in text to pay as the literal of a
// search that has a first-unit or line-start plan already.
bool CommonUnit(char16_t c) {
  if (c >= 0x80) return false;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  return std::u16string_view(u" \t\n\r.,-_/()'\";:").find(c) != std::u16string_view::npos;
}

// The program's nodes in physical order, as the dump walks them, up to the
// first unit that is no valid node (the program's end).
std::vector<int32_t> Nodes(const std::vector<char16_t>& prog) {
  std::vector<int32_t> nodes;
  const auto size = static_cast<int32_t>(prog.size());
  for (int32_t p = 1; p + kNodeHead <= size;) {
    if (InfoOf(prog[p]).name == nullptr) break;
    const int32_t operand = OperandSize(prog.data() + p, prog.data() + size);
    if (operand < 0) break;
    nodes.push_back(p);
    p += kNodeHead + operand;
  }
  return nodes;
}

// The analysis of one candidate literal node.
class Analysis {
 public:
  Analysis(const ProgramTables& tables, const std::u16string& word, const std::u16string& space,
           const std::u16string& separators)
      : t_(tables), prog_(tables.program.data()), word_(word), space_(space), separators_(separators) {}

  // Whether every way through the program passes `literal` (a node); if
  // so, fills `out` with what can come before it.
  bool Required(int32_t literal, InnerLiteral& out) {
    literal_ = literal;
    if (!Reach()) return false;
    out.anyBefore = false;
    out.before.assign(1024, 0);
    for (int32_t node : reached_) AddUnits(node, out);
    out.width = static_cast<int32_t>(LongestPath());
    return true;
  }

 private:
  // Up to two nodes the interpreter can go on with after `node`; false for
  // a node that is not understood.
  bool Successors(int32_t node, int32_t out[2], int& count) const {
    count = 0;
    const int32_t next = NextNodeIndex(prog_, node);
    auto add = [&](int32_t n) {
      if (n >= 0) out[count++] = n;
    };
    switch (KindOf(prog_[node])) {
      case NodeKind::kEnd:
        return true;
      case NodeKind::kInvalid:
        return false;
      case NodeKind::kBranch:
        add(node + kNodeHead);
        if (next >= 0 && prog_[next] == BRANCH) add(next);
        return true;
      case NodeKind::kLoop:
        add(node + LoopBodyOffset(prog_ + node));
        add(next);
        return true;
      case NodeKind::kRepeat:
        if (t_.classIndex[node] < 0) return false;
        add(next);
        return true;
      case NodeKind::kLiteral:
      case NodeKind::kOneChar:
      case NodeKind::kLineChar:
      case NodeKind::kBackRef:
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kOpen:
      case NodeKind::kClose:
      case NodeKind::kBack:
      case NodeKind::kLoopEntry:
        add(next);
        return true;
    }
    return false;
  }

  // The nodes reachable from the first node without passing the literal;
  // false when END is one of them (or the program is not understood).
  bool Reach() {
    const auto size = static_cast<int32_t>(t_.program.size());
    seen_.assign(t_.program.size(), 0);
    reached_.clear();
    std::vector<int32_t> todo = {1};
    seen_[1] = 1;
    while (!todo.empty()) {
      const int32_t node = todo.back();
      todo.pop_back();
      if (prog_[node] == END) return false;
      reached_.push_back(node);
      int32_t next[2];
      int count = 0;
      if (!Successors(node, next, count)) return false;
      for (int i = 0; i < count; ++i) {
        const int32_t n = next[i];
        if (n <= 0 || n >= size) return false;
        if (n == literal_ || seen_[n] != 0) continue;
        seen_[n] = 1;
        todo.push_back(n);
      }
    }
    return true;
  }

  // Most units a node consumes.
  int64_t Weight(int32_t node) const {
    switch (KindOf(prog_[node])) {
      case NodeKind::kLiteral:
        return BufferLength(prog_ + node + kNodeHead);
      case NodeKind::kOneChar:
      case NodeKind::kLineChar:
        return 1;
      case NodeKind::kRepeat: {
        const RepeatShape& r = t_.repeats[t_.classIndex[node]];
        return r.backRef || IsUnlimited(r.max) ? kUnbounded : r.max;
      }
      case NodeKind::kBackRef:
        return kUnbounded;
      case NodeKind::kEnd:
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kBranch:
      case NodeKind::kBack:
      case NodeKind::kLoopEntry:
      case NodeKind::kLoop:
      case NodeKind::kOpen:
      case NodeKind::kClose:
      case NodeKind::kInvalid:
        return 0;
    }
    return 0;
  }

  // The longest way from the first node to the literal over the reached
  // nodes (a topological order of them); kUnbounded when they form a cycle.
  int64_t LongestPath() const {
    std::vector<int32_t> indegree(t_.program.size(), 0);
    std::vector<int64_t> dist(t_.program.size(), 0);
    int32_t next[2];
    int count = 0;
    for (int32_t node : reached_) {
      Successors(node, next, count);
      for (int i = 0; i < count; ++i) ++indegree[next[i]];
    }
    if (indegree[1] != 0) return kUnbounded;
    std::vector<int32_t> ready = {1};
    size_t done = 0;
    int64_t longest = 0;
    while (!ready.empty()) {
      const int32_t node = ready.back();
      ready.pop_back();
      ++done;
      const int64_t through = std::min(dist[node] + Weight(node), kUnbounded);
      Successors(node, next, count);
      for (int i = 0; i < count; ++i) {
        const int32_t n = next[i];
        if (n == literal_) {
          longest = std::max(longest, through);
          continue;
        }
        dist[n] = std::max(dist[n], through);
        if (--indegree[n] == 0) ready.push_back(n);
      }
    }
    return done == reached_.size() ? longest : kUnbounded;
  }

  // Adds what the node (a one-character node, a repeat's operand, a
  // literal) can consume to out.before; any unit for the nodes whose units
  // depend on the case inversion or on the text of a group.
  void AddUnits(int32_t node, InnerLiteral& out) const {
    const char16_t op = prog_[node];
    const char16_t* operand = prog_ + node + kNodeHead;
    switch (KindOf(op)) {
      case NodeKind::kRepeat:
        AddUnits(t_.repeats[t_.classIndex[node]].operand, out);
        return;
      case NodeKind::kLiteral:
        if (op == EXACTLY_CI) {
          out.anyBefore = true;
        } else {
          Add(out, operand, BufferLength(operand), false);
        }
        return;
      case NodeKind::kLineChar:  // any unit but a separator
        Add(out, separators_.data(), separators_.size(), true);
        return;
      case NodeKind::kOneChar:
        AddOneChar(op, operand, out);
        return;
      case NodeKind::kBackRef:
        out.anyBefore = true;
        return;
      case NodeKind::kEnd:
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kBranch:
      case NodeKind::kBack:
      case NodeKind::kLoopEntry:
      case NodeKind::kLoop:
      case NodeKind::kOpen:
      case NodeKind::kClose:
      case NodeKind::kInvalid:
        return;
    }
  }

  void AddOneChar(char16_t op, const char16_t* operand, InnerLiteral& out) const {
    static const char16_t kDigits[] = u"0123456789";
    switch (op) {
      case ANYOF:
        Add(out, operand, BufferLength(operand), false);
        return;
      case ANYBUT:
        Add(out, operand, BufferLength(operand), true);
        return;
      case ANYDIGIT:
      case NOTDIGIT:
        Add(out, kDigits, 10, op == NOTDIGIT);
        return;
      case ANYLETTER:
      case NOTLETTER:
        Add(out, word_.data(), word_.size(), op == NOTLETTER);
        return;
      case ANYSPACE:
      case NOTSPACE:
        Add(out, space_.data(), space_.size(), op == NOTSPACE);
        return;
      default:  // ANY, the case-insensitive classes
        out.anyBefore = true;
        return;
    }
  }

  // Adds the units, or every unit but them.
  static void Add(InnerLiteral& out, const char16_t* units, size_t count, bool allBut) {
    std::vector<uint64_t> bits(1024, 0);
    for (size_t i = 0; i < count; ++i) bits[units[i] >> 6] |= uint64_t{1} << (units[i] & 63);
    for (size_t w = 0; w < bits.size(); ++w) out.before[w] |= allBut ? ~bits[w] : bits[w];
  }

  const ProgramTables& t_;
  const char16_t* prog_;
  const std::u16string& word_;
  const std::u16string& space_;
  const std::u16string& separators_;
  int32_t literal_ = -1;
  std::vector<uint8_t> seen_;
  std::vector<int32_t> reached_;
};

}  // namespace

void InnerLiteral::Build(const ProgramTables& tables, const std::u16string& word, const std::u16string& space,
                         const std::u16string& separators) {
  *this = InnerLiteral();
  const std::vector<char16_t>& prog = tables.program;
  if (prog.size() < 2 * kNodeHead + 1 || prog.size() > kMaxProgram || prog[1] != BRANCH) return;
  // The candidates: the case-sensitive literals, longest first (a longer
  // literal is likely rarer); among equals the earlier.
  std::vector<int32_t> candidates;
  for (int32_t node : Nodes(prog)) {
    if (prog[node] == EXACTLY && prog[node + kNodeHead] != 0) candidates.push_back(node);
  }
  const char16_t* p = prog.data();
  std::stable_sort(candidates.begin(), candidates.end(), [p](int32_t a, int32_t b) {
    return BufferLength(p + a + kNodeHead) > BufferLength(p + b + kNodeHead);
  });
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  Analysis analysis(tables, word, space, separators);
  for (int32_t node : candidates) {
    InnerLiteral found;
    if (!analysis.Required(node, found)) continue;
    found.literal = node + kNodeHead;
    found.length = BufferLength(p + found.literal);
    // A shorter literal is not worth a wider window.
    if (literal >= 0 && (found.length < length || found.width >= width)) continue;
    *this = std::move(found);
  }
}

// --- The plan's choice ---

void StartPlan::BuildInner(const ProgramTables& tables, const Settings& settings) {
  inner = InnerLiteral();
  // A match that begins with its literal (or one of its literals) is found
  // by the literal plans; a few first units that are all rare in text are
  // found as fast.
  if (kind == Kind::kLiteral || kind == Kind::kLiteralCI || kind == Kind::kPrefixes) return;
  if (kind == Kind::kUnits && units.Units().size() <= UnitSet::kListed &&
      std::none_of(units.Units().begin(), units.Units().end(), CommonUnit)) {
    return;
  }
  inner.Build(tables, settings.word, settings.space, settings.separators);
  // One common unit is a worse filter than the first units or the line
  // starts.
  if (inner.literal >= 0 && kind != Kind::kAnywhere && inner.length == 1 &&
      CommonUnit(tables.program[inner.literal])) {
    inner = InnerLiteral();
  }
}

}  // namespace regexpr
