// The tables the matcher derives from a compiled program (MatchTables.h).
//
// Build walks the nodes in physical order, as the dump does. It gives every
// class node a bitmap of its member list and decodes every repeat node; it
// recognises the two loops that end in a BACK node ("x*" and "x+" on a
// complex x) and marks their nodes for the empty-pass guard. Then, for
// every repeat, it works out what can come first after it, from the program
// alone (FirstUnitWalk, MatchFirstUnits.h: the characters of the first
// consuming node of each way through the successor, unknown where a way
// consumes nothing or through a class the object's settings decide). A
// repeat whose follow set is known tries only the counts at whose end the
// input holds one of those characters, and when its own class holds none
// of them only its longest count. AlwaysMatches tells when the successor
// reaches END without a test that can fail: a count once taken is then
// never given back. Last come the lead repeat for the search, the guards
// that never act (a pass whose minimum width is above 0), and the failure
// memo's plan: MinWidth is a shortest path over the program (a Dijkstra
// search whose edge weights are the characters a node consumes at least),
// and PlanMemo gives each choice point one memo slot per state of the
// counted loops around it.
#include "MatchTables.h"

#include <algorithm>
#include <queue>

#include "MatchFirstUnits.h"
#include "RegExpr.h"

namespace regexpr {

void CharSet::Assign(const char16_t* members, size_t count) {
  std::fill(std::begin(low_), std::end(low_), 0);
  high_.clear();
  for (size_t i = 0; i < count; ++i) {
    const char16_t c = members[i];
    if (c < 256) {
      low_[c >> 6] |= uint64_t{1} << (c & 63);
    } else {
      high_.push_back(c);
    }
  }
  std::sort(high_.begin(), high_.end());
  high_.erase(std::unique(high_.begin(), high_.end()), high_.end());
}

namespace {

// Units that the node at p occupies (head and operand), or 0 when the node
// is not a valid one or runs past the end of the program.
int32_t NodeSize(const std::vector<char16_t>& prog, int32_t p) {
  const auto size = static_cast<int32_t>(prog.size());
  if (p + kNodeHead > size) return 0;
  if (InfoOf(prog[p]).name == nullptr) return 0;
  const int32_t operand = OperandSize(prog.data() + p, prog.data() + size);
  if (operand < 0) return 0;
  const int32_t n = kNodeHead + operand;
  return p + n <= size ? n : 0;
}

bool IsBranch(const std::vector<char16_t>& prog, int32_t node) {
  return node >= 0 && prog[node] == BRANCH;
}

}  // namespace

void ProgramTables::Build(const std::vector<char16_t>& prog) {
  program = prog;
  const size_t size = prog.size();
  classIndex.assign(size, -1);
  role.assign(size, kNoRole);
  loopId.assign(size, -1);
  classes.clear();
  repeats.clear();
  loopCount = 0;
  leadRepeat = -1;
  nodes_.clear();
  backLoops_.clear();
  loopEntries_.clear();
  unclassifiedBack_ = false;
  bool complete = false;
  if (size == 0) {
    PlanMemo();
    return;
  }

  // Walk the nodes in physical order, as the dump does.
  int32_t prev = -1;
  for (int32_t p = 1;;) {
    const int32_t n = NodeSize(prog, p);
    if (n == 0) break;  // a corrupt node: the interpreter reports it when it gets there
    nodes_.push_back(p);
    switch (KindOf(prog[p])) {
      case NodeKind::kOneChar:
        if (InfoOf(prog[p]).operand == OperandLayout::kText) {  // a class with a member list
          CharSet set;
          set.Assign(prog.data() + p + kNodeHead, static_cast<size_t>(n - kNodeHead - 1));
          classIndex[p] = static_cast<int32_t>(classes.size());
          classes.push_back(std::move(set));
        }
        break;
      case NodeKind::kBack:
        if (!ClassifyBack(prev, p)) unclassifiedBack_ = true;
        break;
      case NodeKind::kLoopEntry:
        loopEntries_.push_back(p);
        break;
      case NodeKind::kRepeat:
        classIndex[p] = static_cast<int32_t>(repeats.size());
        repeats.push_back(DecodeRepeat(p));
        break;
      case NodeKind::kEnd:
      case NodeKind::kAssertion:
      case NodeKind::kEmpty:
      case NodeKind::kLineChar:
      case NodeKind::kLiteral:
      case NodeKind::kBackRef:
      case NodeKind::kBranch:
      case NodeKind::kLoop:
      case NodeKind::kOpen:
      case NodeKind::kClose:
      case NodeKind::kInvalid:
        break;
    }
    if (prog[p] == END) {
      complete = true;
      break;
    }
    prev = p;
    p += n;
  }
  // The follow sets need the classes, whose nodes follow their repeat.
  for (RepeatShape& s : repeats) PlanFollow(s);
  FindLeadRepeat();
  if (!complete) unclassifiedBack_ = true;  // no memo for a program the walk cannot follow
  PlanMemo();
  DropNeedlessGuards();
}

namespace {

// Whether the one-character node at `node` accepts c: 1 or 0 when the
// program alone tells, -1 when it depends on the object's settings or case
// inversion.
int StaticAccepts(const char16_t* prog, const std::vector<CharSet>& classes,
                  const std::vector<int32_t>& classIndex, int32_t node, char16_t c) {
  const char16_t* operand = prog + node + kNodeHead;
  switch (OpcodeOf(prog[node])) {
    case ANY:
      return 1;
    case EXACTLY:
      return c == operand[0];
    case ANYDIGIT:
      return c >= u'0' && c <= u'9';
    case NOTDIGIT:
      return !(c >= u'0' && c <= u'9');
    case ANYOF:
      return classes[classIndex[node]].Contains(c);
    case ANYBUT:
      return !classes[classIndex[node]].Contains(c);
    case EXACTLY_CI:  // the case inversion and the settings decide
    case ANYOF_CI:
    case ANYBUT_CI:
    case ANYLETTER:
    case NOTLETTER:
    case ANYSPACE:
    case NOTSPACE:
    case ANYML:
      return -1;
    case END:  // no one-character node
    case BOL:
    case EOL:
    case BRANCH:
    case BACK:
    case NOTHING:
    case STAR:
    case PLUS:
    case BRACES:
    case COMMENT:
    case LOOPENTRY:
    case LOOP:
    case ANYOFTINYSET:
    case ANYBUTTINYSET:
    case BSUBEXP:
    case BSUBEXP_CI:
    case STARNG:
    case PLUSNG:
    case BRACESNG:
    case LOOPNG:
    case BOLML:
    case EOLML:
    case BOUND:
    case NOTBOUND:
    case OPEN:
    case CLOSE:
    case BADOP:
      break;
  }
  return -1;
}

constexpr size_t kMaxFollowChars = 1024;

// Slots of one memo node (states of the counters of the loops around it).
constexpr int64_t kMaxStatesPerNode = 64;

}  // namespace

// Whether every way from `node` on reaches END without a test that can
// fail (groups, empty nodes, alternatives of which one always matches,
// repeats that may take no copy).
bool ProgramTables::AlwaysMatches(int32_t node, int depth) const {
  const char16_t* prog = program.data();
  if (depth > 16) return false;
  for (;;) {
    if (node < 0) return false;
    const char16_t op = prog[node];
    const int32_t next = NextNodeIndex(prog, node);
    if (op == END) return true;
    const NodeKind kind = KindOf(op);
    if (kind == NodeKind::kEmpty || kind == NodeKind::kOpen || kind == NodeKind::kClose) {
      node = next;
      continue;
    }
    if (op == BRANCH) {
      if (next < 0 || prog[next] != BRANCH) {
        node += kNodeHead;
        continue;
      }
      // The alternatives are tried in turn: the chain matches if one does.
      for (int32_t b = node; b >= 0 && prog[b] == BRANCH; b = NextNodeIndex(prog, b)) {
        if (AlwaysMatches(b + kNodeHead, depth + 1)) return true;
      }
      return false;
    }
    if (IsRepeat(op) && classIndex[node] >= 0 && repeats[classIndex[node]].min == 0) {
      node = repeats[classIndex[node]].next;  // zero copies is one of its counts
      continue;
    }
    return false;
  }
}

// A BRANCH/BACK loop whose pass always consumes a character never meets the
// empty-pass guard (a pass ends after its start): its roles are dropped,
// so that its passes record no start and its BRANCH nodes act as plain
// ones.
void ProgramTables::DropNeedlessGuards() {
  for (const BackLoop& loop : backLoops_) {
    if (MinWidth(loop.first, loop.last) == 0) continue;
    role[loop.head] = role[loop.tail] = kNoRole;
  }
}

void ProgramTables::PlanFollow(RepeatShape& s) const {
  s.nextAlwaysMatches = AlwaysMatches(s.next, 0);
  std::vector<char16_t> chars;
  if (!followSets) {
    if (s.lookahead < 0) return;
    chars.push_back(static_cast<char16_t>(s.lookahead));
  } else if (!FirstUnitWalk(*this, nullptr, kMaxFollowChars).Units(s.next, chars)) {
    return;
  }
  s.followKnown = true;
  s.follow.Assign(chars.data(), chars.size());
  if (followSets && chars.size() <= UnitSet::kListed) s.followUnits.Assign(chars);
  if (s.backRef) return;
  const char16_t* prog = program.data();
  if (StaticAccepts(prog, classes, classIndex, s.operand, u'a') < 0) return;
  s.followStatic = true;
  s.followExcluded = true;
  for (char16_t c : chars) {
    if (StaticAccepts(prog, classes, classIndex, s.operand, c) == 1) s.followExcluded = false;
  }
}

void ProgramTables::FindLeadRepeat() {
  // The whole expression is BRANCH -> ... -> END; with a single alternative
  // the BRANCH makes no choice and its operand is the first piece.
  const char16_t* prog = program.data();
  if (program.size() < 2 * kNodeHead + 1 || prog[1] != BRANCH) return;
  const int32_t next = NextNodeIndex(prog, 1);
  if (next >= 0 && prog[next] == BRANCH) return;
  int32_t node = 1 + kNodeHead;
  // Empty nodes that always pass and record nothing.
  while (node >= 0 && (prog[node] == NOTHING || prog[node] == COMMENT)) node = NextNodeIndex(prog, node);
  if (node < 0 || !IsRepeat(prog[node]) || classIndex[node] < 0) return;
  if (repeats[classIndex[node]].backRef) return;
  leadRepeat = node;
}

RepeatShape ProgramTables::DecodeRepeat(int32_t node) const {
  RepeatShape s;
  const char16_t* n = program.data() + node;
  const bool braces = InfoOf(n[0]).operand == OperandLayout::kCounts;
  if (braces) {
    s.min = BracesMin(n), s.max = BracesMax(n);
  } else {
    s.min = n[0] == PLUS || n[0] == PLUSNG ? 1 : 0;
    s.max = kMaxCount;
  }
  s.greedy = IsGreedy(n[0]);
  s.operand = node + (braces ? kBracesHead : kNodeHead);
  s.backRef = IsBackRef(program[s.operand]);
  s.next = NextNodeIndex(program.data(), node);
  if (s.next >= 0 && program[s.next] == EXACTLY) s.lookahead = program[s.next + kNodeHead];
  return s;
}

// Recognises the two loops that end in a BACK node:
//   "x*": BRANCH a, x, BACK, BRANCH b, NOTHING, where BACK links back to
//         BRANCH a, whose first alternative is x;
//   "x+": x, BRANCH a, BACK, BRANCH b, NOTHING, where BACK is BRANCH a's
//         first alternative and links back to x's first node.
bool ProgramTables::ClassifyBack(int32_t prev, int32_t back) {
  const int32_t target = NextNodeIndex(program.data(), back);
  if (target < 0 || target >= back) return false;
  const int32_t id = loopCount;
  if (IsBranch(program, prev) && prev + kNodeHead == back) {
    if (!IsBranch(program, NextNodeIndex(program.data(), prev))) return false;
    if (role[target] != kNoRole || role[prev] != kNoRole) return false;
    role[target] = kPlusStart;
    role[prev] = kPlusEnd;
    loopId[target] = loopId[prev] = id;
    backLoops_.push_back({target, prev, target, prev});  // a pass: from x's first node to BRANCH a
  } else if (IsBranch(program, target) && IsBranch(program, NextNodeIndex(program.data(), target))) {
    if (role[target] != kNoRole) return false;
    role[target] = kStarHead;
    role[back] = kStarBack;
    loopId[target] = loopId[back] = id;
    backLoops_.push_back({target + kNodeHead, back, target, back});  // a pass: from x's first node to BACK
  } else {
    return false;
  }
  ++loopCount;
  return true;
}

// A lower bound of the number of characters that any path from `from` to
// `to` consumes (Dijkstra over the program's links). A counted loop is
// passed over as a whole: its minimum times the least width of its body. A
// BRANCH/BACK loop may be left after any pass, which its links already
// tell. Paths that never reach `to` do not count; when none does, the
// result is a large number.
int32_t ProgramTables::MinWidth(int32_t from, int32_t to) const {
  constexpr int32_t kFar = 1 << 30;
  const char16_t* prog = program.data();
  std::vector<int32_t> dist(program.size(), kFar);
  using Item = std::pair<int32_t, int32_t>;  // distance, node
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  auto reach = [&](int32_t node, int32_t d) {
    if (node < 0 || static_cast<size_t>(node) >= program.size() || d >= dist[node]) return;
    dist[node] = d;
    queue.push({d, node});
  };
  reach(from, 0);
  while (!queue.empty()) {
    const auto [d, node] = queue.top();
    queue.pop();
    if (d != dist[node]) continue;
    if (node == to) return d;
    const char16_t op = prog[node];
    const int32_t next = NextNodeIndex(prog, node);
    switch (KindOf(op)) {
      case NodeKind::kEnd:
      case NodeKind::kInvalid:
        break;
      case NodeKind::kBranch:
        reach(node + kNodeHead, d);
        if (next >= 0 && prog[next] == BRANCH) reach(next, d);
        break;
      case NodeKind::kLiteral: {
        int32_t length = 0;
        while (prog[node + kNodeHead + length] != 0) ++length;
        reach(next, d + length);
        break;
      }
      case NodeKind::kOneChar:
      case NodeKind::kLineChar:
        reach(next, d + 1);
        break;
      case NodeKind::kLoopEntry: {
        // next is the LOOP node; the body lies between.
        if (next < 0 || next == to) {
          reach(next, d);
          break;
        }
        const int64_t body = MinWidth(node + kNodeHead, next);
        const int64_t width = std::min<int64_t>(body * std::max(BracesMin(prog + next), 0), kFar - 1);
        reach(NextNodeIndex(prog, next), static_cast<int32_t>(std::min<int64_t>(d + width, kFar - 1)));
        break;
      }
      case NodeKind::kLoop:
        reach(node + LoopBodyOffset(prog + node), d);
        reach(next, d);
        break;
      case NodeKind::kRepeat: {
        // A repeated back-reference may repeat an empty group.
        const RepeatShape& r = repeats[classIndex[node]];
        const int32_t min = r.backRef ? 0 : r.min;
        reach(next, static_cast<int32_t>(std::min<int64_t>(int64_t{d} + min, kFar - 1)));
        break;
      }
      case NodeKind::kBackRef:
      case NodeKind::kAssertion:
      case NodeKind::kOpen:
      case NodeKind::kClose:
      case NodeKind::kEmpty:
      case NodeKind::kBack:
        reach(next, d);
        break;
    }
  }
  return kFar;
}

void ProgramTables::PlanMemo() {
  const size_t size = program.size();
  memoEligible = false;
  memoSlots = 0;
  memoBase.assign(size, -1);
  memoState.assign(size, -1);
  memoStates.clear();
  if (unclassifiedBack_) return;
  const char16_t* prog = program.data();

  // Back-references read the registers: no memo.
  for (int32_t node : nodes_) {
    if (IsBackRef(prog[node])) return;
  }
  // Every loop body must consume something on each pass.
  for (const BackLoop& loop : backLoops_) {
    if (MinWidth(loop.first, loop.last) == 0) return;
  }
  for (int32_t entry : loopEntries_) {
    const int32_t loop = NextNodeIndex(prog, entry);
    if (loop < 0 || (prog[loop] != LOOP && prog[loop] != LOOPNG)) return;
    if (MinWidth(entry + kNodeHead, loop) == 0) return;
  }

  // The heads of BRANCH chains: the flow enters a chain at its first BRANCH
  // only; the others are reached by backtracking within the chain.
  std::vector<uint8_t> inChain(size, 0);
  for (int32_t node : nodes_) {
    const int32_t next = NextNodeIndex(prog, node);
    if (prog[node] == BRANCH && next >= 0 && prog[next] == BRANCH) inChain[next] = 1;
  }
  int64_t slots = 0;
  for (int32_t node : nodes_) {
    const char16_t op = prog[node];
    const int32_t next = NextNodeIndex(prog, node);
    const bool choice = (op == BRANCH && !inChain[node] && next >= 0 && prog[next] == BRANCH) ||
                        IsRepeat(op) || op == LOOP || op == LOOPNG;
    if (!choice) continue;
    // The counted loops around the node, outermost first: the LOOPENTRY
    // before it whose LOOP is at or after it.
    std::vector<LoopTerm> terms;
    int64_t states = 1;
    for (int32_t entry : loopEntries_) {
      const int32_t loop = NextNodeIndex(prog, entry);
      if (!(entry < node && node <= loop)) continue;
      const int32_t min = BracesMin(prog + loop);
      const int32_t max = BracesMax(prog + loop);
      const int32_t top = IsUnlimited(max) ? min : std::max(min, max);
      terms.push_back({0, top, 0});
      states *= int64_t{top} + 1;
      if (states > kMaxStatesPerNode) return;
    }
    if (terms.size() > static_cast<size_t>(LoopStackMax)) return;
    int32_t radix = 1;
    for (size_t i = 0; i < terms.size(); ++i) {
      terms[i].level = static_cast<int32_t>(i) + 1;
      terms[i].radix = radix;
      radix *= terms[i].top + 1;
    }
    memoBase[node] = static_cast<int32_t>(slots);
    if (!terms.empty()) {
      memoState[node] = static_cast<int32_t>(memoStates.size());
      memoStates.push_back(std::move(terms));
    }
    slots += states;
    if (slots > (int64_t{1} << 20)) return;
  }
  memoSlots = static_cast<int32_t>(slots);
  memoEligible = true;
}

}  // namespace regexpr
