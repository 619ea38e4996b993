// The automaton of a program for the lazy DFA: unit classes and the
// unrolled states (the algorithm and why it agrees with the backtracker are
// told in DfaNfa.h).
#include "DfaNfa.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>

#include "Program.h"
#include "RegExpr.h"
#include "SharedCache.h"

namespace regexpr {

namespace {

// Above these the program is left to the backtracker: the tables of the DFA
// grow with the classes, its states with the automaton's states.
constexpr int32_t kMaxClasses = 1024;
constexpr size_t kMaxStates = 20000;

inline bool IsDigitUnit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool Member(const std::u16string& s, char16_t c) {
  return s.find(c) != std::u16string::npos;
}

}  // namespace

bool AssertionHolds(char16_t op, uint8_t before, uint8_t at) {
  switch (op) {
    case BOL:
      return (before & kSideEdge) != 0;
    case EOL:
      return (at & kSideEdge) != 0;
    case BOUND:
      return ((before ^ at) & kSideWord) != 0;
    case NOTBOUND:
      return ((before ^ at) & kSideWord) == 0;
    case BOLML:
      // The start; after a whole pair; after a separator, but not between
      // the two units of a pair.
      return (before & (kSideEdge | kSidePair)) != 0 ||
             ((before & kSideSep) != 0 && !((before & kSideHead) != 0 && (at & kSideTail) != 0));
    case EOLML:
      return (at & (kSideEdge | kSidePair)) != 0 ||
             ((at & kSideSep) != 0 && !((at & kSideTail) != 0 && (before & kSideHead) != 0));
    default:
      return false;
  }
}

// --- Unit classes ---

namespace {

// Splits classes by member sets (see DfaNfa.h).
class Partition {
 public:
  Partition() : cls_(65536, 0), size_(1, 65536) {}

  void Refine(std::vector<char16_t> members) {
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    const size_t count = size_.size();
    std::vector<int32_t> inside(count, 0);
    for (char16_t u : members) ++inside[cls_[u]];
    // A class that the set cuts gets a new class for its members; one that
    // the set holds whole stays as it is.
    std::vector<int32_t> split(count, -1);
    int32_t added = 0;
    for (size_t k = 0; k < count; ++k) {
      if (inside[k] > 0 && inside[k] < size_[k]) split[k] = static_cast<int32_t>(count) + added++;
    }
    if (count + static_cast<size_t>(added) > static_cast<size_t>(kMaxClasses)) {
      overflow_ = true;
      return;
    }
    size_.resize(count + static_cast<size_t>(added), 0);
    for (char16_t u : members) {
      const uint16_t old = cls_[u];
      if (split[old] < 0) continue;
      --size_[old];
      ++size_[static_cast<size_t>(split[old])];
      cls_[u] = static_cast<uint16_t>(split[old]);
    }
  }
  bool Overflow() const { return overflow_; }
  std::vector<uint16_t>& Map() { return cls_; }
  int32_t Count() const { return static_cast<int32_t>(size_.size()); }

 private:
  std::vector<uint16_t> cls_;
  std::vector<int32_t> size_;
  bool overflow_ = false;
};

}  // namespace

bool DfaNfa::BuildClasses(const ProgramTables& tables, const DfaSettings& s) {
  const std::vector<char16_t>& prog = tables.program;
  Partition part;
  std::vector<char16_t> inverse;  // the inversion of every unit, when a class needs it
  auto units = [](const std::u16string& str) { return std::vector<char16_t>(str.begin(), str.end()); };
  part.Refine(units(s.word));  // for \b and \w
  if (s.paired) {
    part.Refine({s.head});
    part.Refine({s.tail});
  }
  for (size_t node = 1; node < prog.size();) {
    const char16_t op = prog[node];
    const char16_t* operand = prog.data() + node + kNodeHead;
    switch (OpcodeOf(op)) {
      case ANYDIGIT:
      case NOTDIGIT:
        part.Refine({u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9'});
        break;
      case ANYSPACE:
      case NOTSPACE:
        part.Refine(units(s.space));
        break;
      case BOLML:
      case EOLML:
      case ANYML:
        part.Refine(units(s.separators));
        break;
      case EXACTLY:
        for (const char16_t* c = operand; *c != 0; ++c) part.Refine({*c});
        break;
      case EXACTLY_CI:
        for (const char16_t* c = operand; *c != 0; ++c) part.Refine({*c, s.invert(*c)});
        break;
      case ANYOF:
      case ANYBUT:
        part.Refine(std::vector<char16_t>(operand, operand + BufferLength(operand)));
        break;
      case ANYOF_CI:
      case ANYBUT_CI: {
        if (inverse.empty()) {
          // Through the plain function when it is one: this runs 65536 times.
          using Plain = char16_t (*)(char16_t);
          const Plain* plain = s.invert.target<Plain>();
          inverse.resize(65536);
          for (uint32_t c = 0; c < 65536; ++c) {
            inverse[c] =
                plain != nullptr ? (*plain)(static_cast<char16_t>(c)) : s.invert(static_cast<char16_t>(c));
          }
        }
        const CharSet& set = tables.classes[tables.classIndex[node]];
        std::vector<char16_t> members;
        for (uint32_t c = 0; c < 65536; ++c) {
          if (set.Contains(static_cast<char16_t>(c)) || set.Contains(inverse[c])) {
            members.push_back(static_cast<char16_t>(c));
          }
        }
        part.Refine(std::move(members));
        break;
      }
      default:
        break;
    }
    if (part.Overflow()) return false;
    node += kNodeHead + OperandSize(prog.data() + node, prog.data() + prog.size());
  }
  classMap_ = std::move(part.Map());
  classCount_ = part.Count();
  // A representative of every class: its last unit (a plain loop, as it
  // runs over every unit).
  representative_.assign(static_cast<size_t>(classCount_), 0);
  const uint16_t* map = classMap_.data();
  char16_t* rep = representative_.data();
  for (uint32_t c = 0; c < 65536; ++c) rep[map[c]] = static_cast<char16_t>(c);
  classSide_.assign(static_cast<size_t>(classCount_), 0);
  for (int32_t k = 0; k < classCount_; ++k) {
    const char16_t c = representative_[k];
    uint8_t side = 0;
    if (Member(s.word, c)) side |= kSideWord;
    if (Member(s.separators, c)) side |= kSideSep;
    if (s.paired && c == s.head) side |= kSideHead;
    if (s.paired && c == s.tail) side |= kSideTail;
    classSide_[k] = side;
  }
  headClass_ = s.paired ? classMap_[s.head] : -1;
  tailClass_ = s.paired ? classMap_[s.tail] : -1;
  return true;
}

// --- States ---

// Unrolls the program into states, on a work list: a state is created on
// its first mention and filled in later, so nothing recurses.
struct DfaNfa::Builder {
  DfaNfa& nfa;
  const ProgramTables& tables;
  const DfaSettings& s;
  const char16_t* prog;
  // A state's key: node, a sub-state (position in a literal, copies of a
  // repeat), then the pass counters of the open counted loops.
  std::map<std::vector<int32_t>, int32_t> ids;
  std::vector<std::vector<int32_t>> work;
  // A counted loop's first pass: its body must consume (checked after).
  std::vector<std::pair<int32_t, int32_t>> passStarts;  // (state, LOOP node)
  std::vector<int32_t> passChecked;
  std::vector<int32_t> nodeOf;  // the program node of every state
  bool refused = false;

  int32_t Get(std::vector<int32_t> key) {
    if (key[0] < 0) {
      refused = true;  // a broken link: the backtracker raises the error
      return 0;
    }
    auto [it, added] = ids.emplace(key, static_cast<int32_t>(nfa.states_.size()));
    if (added) {
      if (nfa.states_.size() >= kMaxStates) refused = true;
      nfa.states_.emplace_back();
      nodeOf.push_back(key[0]);
      work.push_back(std::move(key));
    }
    return it->second;
  }
  std::vector<int32_t> At(int32_t node, int32_t sub, const std::vector<int32_t>& key) {
    std::vector<int32_t> k(key);
    k[0] = node;
    k[1] = sub;
    return k;
  }

  // The class set of a one-character test, evaluated on each class's
  // representative (every unit of a class answers alike).
  int32_t SetOf(int32_t node, int32_t index) {
    const char16_t op = prog[node];
    const char16_t* operand = prog + node + kNodeHead;
    const int32_t words = nfa.setWords_;
    const int32_t set = static_cast<int32_t>(nfa.sets_.size() / static_cast<size_t>(words));
    nfa.sets_.resize(nfa.sets_.size() + static_cast<size_t>(words), 0);
    for (int32_t k = 0; k < nfa.classCount_; ++k) {
      if (Accepts(node, op, operand, index, nfa.representative_[k])) {
        nfa.sets_[static_cast<size_t>(set) * words + (k >> 6)] |= uint64_t{1} << (k & 63);
      }
    }
    return set;
  }
  bool Accepts(int32_t node, char16_t op, const char16_t* operand, int32_t index, char16_t c) {
    auto inClass = [&](char16_t u) { return tables.classes[tables.classIndex[node]].Contains(u); };
    switch (OpcodeOf(op)) {
      case ANY:
        return true;
      case ANYML:
        return !Member(s.separators, c);  // the pair's head is told by the DFA
      case EXACTLY:
        return c == operand[index];
      case EXACTLY_CI:
        return c == operand[index] || c == s.invert(operand[index]);
      case ANYDIGIT:
        return IsDigitUnit(c);
      case NOTDIGIT:
        return !IsDigitUnit(c);
      case ANYLETTER:
        return Member(s.word, c);
      case NOTLETTER:
        return !Member(s.word, c);
      case ANYSPACE:
        return Member(s.space, c);
      case NOTSPACE:
        return !Member(s.space, c);
      case ANYOF:
        return inClass(c);
      case ANYBUT:
        return !inClass(c);
      case ANYOF_CI:
        return inClass(c) || inClass(s.invert(c));
      case ANYBUT_CI:
        return !(inClass(c) || inClass(s.invert(c)));
      default:
        refused = true;
        return false;
    }
  }

  void Char(State& st, int32_t node, int32_t index, int32_t out) {
    st.kind = kChar;
    st.lineChar = prog[node] == ANYML;
    st.set = SetOf(node, index);
    st.out = out;
  }
  void Pass(State& st, int32_t out) {
    st.kind = kPass;
    st.out = out;
  }
  void Split(State& st, std::initializer_list<int32_t> outs) {
    st.kind = kSplit;
    st.first = static_cast<int32_t>(nfa.targets_.size());
    st.count = static_cast<int32_t>(outs.size());
    nfa.targets_.insert(nfa.targets_.end(), outs);
  }

  void Fill(const std::vector<int32_t>& key);
  void Repeat(int32_t id, const std::vector<int32_t>& key);
  void Loop(int32_t id, const std::vector<int32_t>& key);
};

void DfaNfa::Builder::Fill(const std::vector<int32_t>& key) {
  const int32_t id = ids[key];
  const int32_t node = key[0];
  const char16_t op = prog[node];
  const int32_t next = NextNodeIndex(prog, node);
  auto follow = [&](int32_t to) { return Get(At(to, 0, key)); };
  switch (KindOf(op)) {
    case NodeKind::kEnd:
      nfa.states_[id].kind = kMatch;
      return;
    case NodeKind::kAssertion: {
      const int32_t out = follow(next);
      nfa.states_[id].kind = kAssert;
      nfa.states_[id].op = op;
      nfa.states_[id].out = out;
      if (op == BOLML) nfa.usesLineStart_ = true;
      if (op == EOLML) nfa.usesLineEnd_ = true;
      return;
    }
    case NodeKind::kOpen:
    case NodeKind::kClose:
      nfa.hasGroups_ = true;
      [[fallthrough]];
    case NodeKind::kEmpty:
    case NodeKind::kBack: {
      const int32_t out = follow(next);
      Pass(nfa.states_[id], out);
      return;
    }
    case NodeKind::kOneChar:
    case NodeKind::kLineChar: {
      const int32_t out = follow(next);
      if (op == ANYML) nfa.usesLineChar_ = true;
      Char(nfa.states_[id], node, 0, out);
      return;
    }
    case NodeKind::kLiteral: {
      const int32_t index = key[1];
      if (prog[node + kNodeHead + index] == 0) {
        const int32_t out = follow(next);
        Pass(nfa.states_[id], out);
        return;
      }
      const int32_t out = Get(At(node, index + 1, key));
      Char(nfa.states_[id], node, index, out);
      return;
    }
    case NodeKind::kBranch: {
      if (next < 0 || prog[next] != BRANCH) {
        const int32_t out = follow(node + kNodeHead);
        Pass(nfa.states_[id], out);
        return;
      }
      std::vector<int32_t> outs;
      for (int32_t b = node; b >= 0 && prog[b] == BRANCH; b = NextNodeIndex(prog, b)) {
        outs.push_back(follow(b + kNodeHead));
      }
      State& st = nfa.states_[id];
      st.kind = kSplit;
      st.first = static_cast<int32_t>(nfa.targets_.size());
      st.count = static_cast<int32_t>(outs.size());
      nfa.targets_.insert(nfa.targets_.end(), outs.begin(), outs.end());
      return;
    }
    case NodeKind::kRepeat:
      Repeat(id, key);
      return;
    case NodeKind::kLoopEntry: {
      if (static_cast<int32_t>(key.size()) - 2 >= LoopStackMax) {
        refused = true;  // the backtracker raises the loop stack error
        return;
      }
      std::vector<int32_t> inner = At(next, 0, key);
      inner.push_back(0);
      const int32_t out = Get(std::move(inner));
      Pass(nfa.states_[id], out);
      return;
    }
    case NodeKind::kLoop:
      Loop(id, key);
      return;
    case NodeKind::kBackRef:
    case NodeKind::kInvalid:
      refused = true;
      return;
  }
}

// A repeat node over a one-character operand. Sub-state 2k decides after k
// copies, 2k + 1 consumes copy k + 1; k stops growing at the minimum when
// the maximum is unlimited.
void DfaNfa::Builder::Repeat(int32_t id, const std::vector<int32_t>& key) {
  const RepeatShape& r = tables.repeats[tables.classIndex[key[0]]];
  if (r.backRef) {
    refused = true;
    return;
  }
  const int32_t k = key[1] / 2;
  if (r.min > r.max) return;  // no count fits: the state fails
  if (key[1] % 2 == 1) {
    const int32_t more = IsUnlimited(r.max) ? std::min(k + 1, r.min) : k + 1;
    const int32_t out = Get(At(key[0], 2 * more, key));
    Char(nfa.states_[id], r.operand, 0, out);
    return;
  }
  if (k < r.min) {
    const int32_t copy = Get(At(key[0], 2 * k + 1, key));
    Pass(nfa.states_[id], copy);
    return;
  }
  const int32_t exit = Get(At(r.next, 0, key));
  if (!IsUnlimited(r.max) && k >= r.max) {
    Pass(nfa.states_[id], exit);
    return;
  }
  const int32_t copy = Get(At(key[0], 2 * k + 1, key));
  if (r.greedy) {
    Split(nfa.states_[id], {copy, exit});
  } else {
    Split(nfa.states_[id], {exit, copy});
  }
}

// A LOOP or LOOPNG node with the passes of its level in the key's last
// counter.
void DfaNfa::Builder::Loop(int32_t id, const std::vector<int32_t>& key) {
  if (key.size() <= 2) {
    refused = true;  // no level open: the backtracker raises the error
    return;
  }
  const int32_t node = key[0];
  const char16_t* n = prog + node;
  const int32_t min = BracesMin(n), max = BracesMax(n);
  const int32_t passes = key.back();
  const int32_t body = node + LoopBodyOffset(n);
  // Another pass, when one is possible: counted from here.
  auto another = [&]() {
    std::vector<int32_t> pass = At(body, 0, key);
    pass.back() = IsUnlimited(max) ? std::min(passes + 1, min) : passes + 1;
    const int32_t state = Get(std::move(pass));
    if (std::find(passChecked.begin(), passChecked.end(), node) == passChecked.end()) {
      passChecked.push_back(node);
      passStarts.emplace_back(state, node);
    }
    return state;
  };
  if (passes < min) {
    const int32_t passState = another();
    Pass(nfa.states_[id], passState);
    return;
  }
  std::vector<int32_t> outer = At(NextNodeIndex(prog, node), 0, key);
  outer.pop_back();
  const int32_t exit = Get(std::move(outer));
  if (passes >= max) {
    Pass(nfa.states_[id], exit);
    return;
  }
  const int32_t passState = another();
  if (n[0] == LOOP) {
    Split(nfa.states_[id], {passState, exit});
  } else {
    Split(nfa.states_[id], {exit, passState});
  }
}

bool DfaNfa::Build(const ProgramTables& tables, const DfaSettings& settings) {
  states_.clear();
  targets_.clear();
  sets_.clear();
  usesLineChar_ = usesLineEnd_ = usesLineStart_ = hasGroups_ = false;
  entry_ = -1;
  topStates_.clear();
  const std::vector<char16_t>& prog = tables.program;
  if (prog.size() < 2 * kNodeHead + 1 || prog[1] != BRANCH) return false;
  if (!BuildClasses(tables, settings)) return false;
  setWords_ = (classCount_ + 63) / 64;
  Builder b{*this, tables, settings, prog.data(), {}, {}, {}, {}, {}, false};
  entry_ = b.Get({1, 0});
  while (!b.work.empty() && !b.refused) {
    std::vector<int32_t> key = std::move(b.work.back());
    b.work.pop_back();
    b.Fill(key);
  }
  if (b.refused || !Acyclic()) return false;
  topStates_.assign(prog.size(), -1);
  for (const auto& [key, state] : b.ids) {
    if (key.size() == 2 && key[1] == 0) topStates_[key[0]] = state;
  }
  // A counted loop whose body can pass without consuming would meet the
  // backtracker's empty-pass guard.
  for (const auto& [start, loop] : b.passStarts) {
    std::vector<int32_t> stack{start};
    std::vector<bool> seen(states_.size(), false);
    while (!stack.empty()) {
      const int32_t x = stack.back();
      stack.pop_back();
      if (seen[x]) continue;
      seen[x] = true;
      if (b.nodeOf[x] == loop) return false;
      const State& st = states_[x];
      if (st.kind == kPass || st.kind == kAssert) stack.push_back(st.out);
      if (st.kind == kSplit) {
        for (int32_t i = 0; i < st.count; ++i) stack.push_back(targets_[st.first + i]);
      }
    }
  }
  BuildBackwardEdges();
  return true;
}

// The edges by target, in one list per kind (counted, then placed).
void DfaNfa::BuildBackwardEdges() {
  const auto n = static_cast<int32_t>(states_.size());
  passFromStart_.assign(static_cast<size_t>(n) + 2, 0);
  charFromStart_.assign(static_cast<size_t>(n) + 2, 0);
  auto edges = [&](auto&& visit) {
    for (int32_t x = 0; x < n; ++x) {
      const State& st = states_[x];
      if (st.kind == kPass || st.kind == kAssert) visit(passFromStart_, st.out, x);
      if (st.kind == kChar) visit(charFromStart_, st.out, x);
      if (st.kind == kSplit) {
        for (int32_t i = 0; i < st.count; ++i) visit(passFromStart_, targets_[st.first + i], x);
      }
    }
  };
  // Counts at start[target + 2], summed into the first entry of each
  // target at start[target + 1], which placing moves to start[target].
  edges(
      [](std::vector<int32_t>& start, int32_t target, int32_t) { ++start[static_cast<size_t>(target) + 2]; });
  for (int32_t x = 2; x < n + 2; ++x) {
    passFromStart_[x] += passFromStart_[x - 1];
    charFromStart_[x] += charFromStart_[x - 1];
  }
  passFrom_.assign(static_cast<size_t>(passFromStart_[n + 1]), 0);
  charFrom_.assign(static_cast<size_t>(charFromStart_[n + 1]), 0);
  edges([&](std::vector<int32_t>& start, int32_t target, int32_t from) {
    std::vector<int32_t>& list = &start == &passFromStart_ ? passFrom_ : charFrom_;
    list[static_cast<size_t>(start[static_cast<size_t>(target) + 1]++)] = from;
  });
  passFromStart_.pop_back();
  charFromStart_.pop_back();
}

// Whether no cycle of states passes without consuming (a loop body that
// can match the empty string makes one).
bool DfaNfa::Acyclic() const {
  enum : uint8_t { kNew, kOpen, kDone };
  std::vector<uint8_t> mark(states_.size(), kNew);
  std::vector<std::pair<int32_t, int32_t>> stack;  // state, next successor to visit
  auto successor = [&](int32_t x, int32_t i) -> int32_t {
    const State& st = states_[x];
    if (st.kind == kPass || st.kind == kAssert) return i == 0 ? st.out : -1;
    if (st.kind == kSplit) return i < st.count ? targets_[st.first + i] : -1;
    return -1;
  };
  for (int32_t root = 0; root < static_cast<int32_t>(states_.size()); ++root) {
    if (mark[root] != kNew) continue;
    stack.emplace_back(root, 0);
    mark[root] = kOpen;
    while (!stack.empty()) {
      auto& [x, i] = stack.back();
      const int32_t y = successor(x, i++);
      if (y < 0) {
        mark[x] = kDone;
        stack.pop_back();
      } else if (mark[y] == kOpen) {
        return false;
      } else if (mark[y] == kNew) {
        mark[y] = kOpen;
        stack.emplace_back(y, 0);
      }
    }
  }
  return true;
}

size_t DfaNfa::Bytes() const {
  return sizeof(*this) + classMap_.capacity() * sizeof(uint16_t) + classSide_.capacity() +
         representative_.capacity() * sizeof(char16_t) + states_.capacity() * sizeof(State) +
         targets_.capacity() * sizeof(int32_t) + sets_.capacity() * sizeof(uint64_t) +
         topStates_.capacity() * sizeof(int32_t) +
         (passFrom_.capacity() + passFromStart_.capacity() + charFrom_.capacity() +
          charFromStart_.capacity()) *
             sizeof(int32_t);
}

std::shared_ptr<const DfaNfa> SharedNfa(const ProgramTables& tables, const DfaSettings& settings,
                                        const std::u16string& inversions, char16_t (*inverter)(char16_t)) {
  std::u16string key;
  key.reserve(tables.program.size() + settings.word.size() + settings.space.size() +
              settings.separators.size() + inversions.size() + 24);
  AppendKeyPart(key, tables.program.data(), tables.program.size());
  AppendKeyPart(key, settings.word.data(), settings.word.size());
  AppendKeyPart(key, settings.space.data(), settings.space.size());
  AppendKeyPart(key, settings.separators.data(), settings.separators.size());
  AppendKeyPart(key, inversions.data(), inversions.size());
  key += settings.paired ? u'\x1' : u'\x0';
  key += settings.paired ? settings.head : u'\x0';
  key += settings.paired ? settings.tail : u'\x0';
  char16_t pointer[sizeof(inverter) / sizeof(char16_t)];
  std::memcpy(pointer, &inverter, sizeof(inverter));
  key.append(pointer, std::size(pointer));

  static SharedCache<DfaNfa, size_t{8} << 20> cache;
  return cache.Get(
      std::move(key),
      [&]() -> std::shared_ptr<const DfaNfa> {
        auto nfa = std::make_shared<DfaNfa>();
        if (!nfa->Build(tables, settings)) return nullptr;
        return nfa;
      },
      [](const DfaNfa& nfa) { return nfa.Bytes(); });
}

}  // namespace regexpr
