// The lazy DFA: its states and transitions built on demand (LazyDfa) and
// the forward and backward scans that find a match (DfaSearch); the
// matcher's use of them is in MatchDfa.cpp.
//
// Forward: where the match ends. A DFA state is an ordered list of
// automaton states (the threads, in the backtracker's priority order, each
// just after a consumed character), whether a new attempt still starts at
// every position (the search's implicit last choice: "try the next start"),
// and what the position knows of the character before it (SideBits). On the
// next character's class (or the end of the input) the transition follows
// every thread's choices in priority order, testing assertions with the
// characters on both sides, and keeps each automaton state only the first
// time it is reached (a later path to it is a lower-priority copy with the
// same future). A thread that reaches END is a match ending here; every
// thread after it, the new starts included, has lower priority and is
// dropped, as the backtracker never looks at them once a match is found.
// The threads before it may still reach END later: the scan goes on until
// no thread is left, and the last match seen is the backtracker's, since
// attempts are tried from left to right and each in priority order. The
// transitions are built on demand and cached per state and class.
//
// Backward: where it starts. From the end e the reverse DFA runs the
// automaton's edges backwards as sets of states (no priorities) and notes
// every position where the program's entry is reached, down to the
// search's start; the smallest is the start p. Proof: let q be the start
// of the backtracker's match. A path from the entry at q to END at e
// exists, so p <= q. A path from the entry at p to END at e is a match
// starting at p; the backtracker tries p before any later start and takes
// a match there if one exists, so q <= p. Hence p = q.
//
// The start without the backward scan. A forward state also tells whether
// all its threads come from one start (`single`), and the scan keeps the
// origin o: the position after the last state with only new starts (or
// the search's start, or where the scan jumped to by the start plan). The
// state at o has no thread, so every attempt before o has failed
// (restart is on, so no match was seen, and no path from an earlier start
// crosses o, as the threads there are all the paths' states), and the
// plan's jump passed over starts whose attempts fail. From o's state the
// next state is single (its threads all begin at o); a later one stays
// single while the new start adds no automaton state that is not already
// there (a path from the later start that reaches a state already held
// goes on as the held thread does: it adds nothing the earlier start does
// not already have). When a match is seen through the threads of a single
// state (before the new start is visited) or straight from o's state, a
// path from the entry at o to END at e exists; no attempt before o
// matches; so the backtracker's match starts at o, which the scan notes
// with the end, and the backward scan is not needed.
//
// The cache holds a bounded number of bytes per direction; when it is full
// it is cleared and the scan goes on. When it is cleared too often for the
// units it scans, the search gives up and the backtracker does it.
//
// Runs. Where a transition leads back to its own state, every later unit
// whose class gives the same transition (the same value, flags included)
// has the same effect: the scans read such a run in a tight loop of table
// look-ups (a class repeat such as \w+ or [^"]*, or, forward without a
// start plan, units no match begins with) and look at its last unit only.
// With pairs of line separators a unit's symbol depends on its neighbour,
// and the runs are not taken.
#include "Dfa.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Program.h"

namespace regexpr {

namespace {

// The cache gives up when it is full again after fewer units than this per
// state it holds: the DFA then builds states instead of scanning.
constexpr int64_t kUnitsPerState = 10;
constexpr size_t kIndexEntryBytes = 64;  // a rough cost of a hash entry

}  // namespace

// --- The states and their transitions ---

void LazyDfa::Init(const DfaNfa* nfa, bool reverse, size_t budgetBytes) {
  nfa_ = nfa;
  reverse_ = reverse;
  budget_ = budgetBytes;
  stride_ = nfa->ClassCount() + 2;
  const auto& states = nfa->States();
  mark_.assign(states.size(), 0);
  nextMark_.assign(states.size(), 0);
  generation_ = 0;
  clears_ = 0;
  Clear();
  clears_ = 0;
}

void LazyDfa::Clear() {
  states_.assign(1, DState{0, 0, false, false, 0});  // the dead state
  pool_.clear();
  index_.clear();
  table_.assign(static_cast<size_t>(stride_), (kDead << kValueShift) | kSpecialBit);
  scanned_ = 0;
  ++clears_;
}

size_t LazyDfa::Bytes() const {
  return states_.size() *
             (sizeof(DState) + static_cast<size_t>(stride_) * sizeof(int32_t) + kIndexEntryBytes) +
         pool_.size() * 2 * sizeof(int32_t);
}

namespace {

std::string KeyOf(const std::vector<int32_t>& threads, bool restart, bool single, uint8_t context) {
  std::string key(2 + threads.size() * sizeof(int32_t), '\0');
  key[0] = static_cast<char>(context);
  key[1] = static_cast<char>((restart ? 1 : 0) | (single ? 2 : 0));
  if (!threads.empty()) std::memcpy(key.data() + 2, threads.data(), threads.size() * sizeof(int32_t));
  return key;
}

}  // namespace

int32_t LazyDfa::Add(const std::vector<int32_t>& threads, bool restart, bool single, uint8_t context) {
  const auto id = static_cast<int32_t>(states_.size());
  states_.push_back(DState{static_cast<int32_t>(pool_.size()), static_cast<int32_t>(threads.size()), restart,
                           single, context});
  pool_.insert(pool_.end(), threads.begin(), threads.end());
  table_.resize(table_.size() + static_cast<size_t>(stride_), kUnknown);
  index_.emplace(KeyOf(threads, restart, single, context), id);
  return id;
}

int32_t LazyDfa::StateFor(const std::vector<int32_t>& threads, bool restart, uint8_t context) {
  if (threads.empty() && !restart) return kDead;
  auto it = index_.find(KeyOf(threads, restart, false, context));
  if (it != index_.end()) return it->second;
  if (Bytes() > budget_) Clear();
  return Add(threads, restart, false, context);
}

// What a symbol tells of its character: the side bits of its class (the
// pair bit is added by the callers, who know the direction).
uint8_t LazyDfa::SideOf(int32_t symbol) const {
  if (symbol == EdgeSymbol()) return kSideEdge;
  if (symbol == SpecialSymbol()) return nfa_->ClassSide(reverse_ ? nfa_->TailClass() : nfa_->HeadClass());
  return nfa_->ClassSide(symbol);
}

// Whether the automaton's consuming state x takes the symbol's character;
// `context` is the side of the neighbouring character the state already
// passed (backward: the character after it).
bool LazyDfa::Consumes(int32_t x, int32_t symbol, uint8_t context) const {
  if (symbol == EdgeSymbol()) return false;
  const DfaNfa::State& st = nfa_->States()[x];
  int32_t cls = symbol;
  if (symbol == SpecialSymbol()) cls = reverse_ ? nfa_->TailClass() : nfa_->HeadClass();
  if (!nfa_->InSet(st.set, cls)) return false;
  if (st.lineChar) {
    // "." without s takes no pair's head that its tail follows.
    if (!reverse_ && symbol == SpecialSymbol()) return false;
    if (reverse_ && (nfa_->ClassSide(cls) & kSideHead) != 0 && (context & kSideTail) != 0) return false;
  }
  return true;
}

// The threads' choices in priority order at a position whose next
// character is `symbol`; the consumed threads go to `next` in order.
void LazyDfa::ClosureForward(const DState& st, int32_t symbol, std::vector<int32_t>& next, bool& matched,
                             bool& fromOld, bool& added) {
  const uint8_t before = st.context;
  const uint8_t at = static_cast<uint8_t>(SideOf(symbol) | (symbol == SpecialSymbol() ? kSidePair : 0));
  const auto& states = nfa_->States();
  const int32_t* targets = nfa_->Targets().data();
  auto visit = [&](int32_t root) {
    stack_.clear();
    stack_.push_back(root);
    while (!stack_.empty()) {
      const int32_t x = stack_.back();
      stack_.pop_back();
      if (mark_[x] == generation_) continue;
      mark_[x] = generation_;
      const DfaNfa::State& s = states[x];
      switch (s.kind) {
        case DfaNfa::kMatch:
          matched = true;  // everything after this has lower priority
          return;
        case DfaNfa::kChar:
          if (Consumes(x, symbol, before) && nextMark_[s.out] != generation_) {
            nextMark_[s.out] = generation_;
            next.push_back(s.out);
          }
          break;
        case DfaNfa::kPass:
          stack_.push_back(s.out);
          break;
        case DfaNfa::kAssert:
          if (AssertionHolds(s.op, before, at)) stack_.push_back(s.out);
          break;
        case DfaNfa::kSplit:
          for (int32_t i = s.count - 1; i >= 0; --i) stack_.push_back(targets[s.first + i]);
          break;
        case DfaNfa::kFail:
          break;
      }
    }
  };
  for (int32_t i = 0; i < st.size && !matched; ++i) visit(pool_[st.first + i]);
  fromOld = matched;
  const size_t held = next.size();
  if (!matched && st.restart) visit(nfa_->Entry());
  added = next.size() > held;
}

// The automaton's edges backwards from the threads at a position whose
// previous character is `symbol` (as a set: order does not matter here).
void LazyDfa::ClosureBackward(const DState& st, int32_t symbol, std::vector<int32_t>& next, bool& matched) {
  const uint8_t at = st.context;
  const uint8_t before = static_cast<uint8_t>(SideOf(symbol) | (symbol == SpecialSymbol() ? kSidePair : 0));
  const auto& states = nfa_->States();
  const int32_t entry = nfa_->Entry();
  stack_.assign(pool_.begin() + st.first, pool_.begin() + st.first + st.size);
  while (!stack_.empty()) {
    const int32_t x = stack_.back();
    stack_.pop_back();
    if (mark_[x] == generation_) continue;
    mark_[x] = generation_;
    if (x == entry) matched = true;
    for (const int32_t* from = nfa_->PassFrom(x); from != nfa_->PassFrom(x + 1); ++from) {
      const int32_t y = *from;
      if (states[y].kind != DfaNfa::kAssert || AssertionHolds(states[y].op, before, at)) stack_.push_back(y);
    }
    for (const int32_t* from = nfa_->CharFrom(x); from != nfa_->CharFrom(x + 1); ++from) {
      const int32_t y = *from;
      if (nextMark_[y] != generation_ && Consumes(y, symbol, at)) {
        nextMark_[y] = generation_;
        next.push_back(y);
      }
    }
  }
  std::sort(next.begin(), next.end());
}

int32_t LazyDfa::Compute(int32_t state, int32_t symbol) {
  const DState st = states_[state];
  if (++generation_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    std::fill(nextMark_.begin(), nextMark_.end(), 0);
    generation_ = 1;
  }
  next_.clear();
  bool matched = false, fromOld = false, added = false;
  if (reverse_) {
    ClosureBackward(st, symbol, next_, matched);
  } else {
    ClosureForward(st, symbol, next_, matched, fromOld, added);
  }
  // The context of the next position: the character just read, and
  // whether it completes a pair with its neighbour.
  const uint8_t side = SideOf(symbol);
  uint8_t context = side;
  if (!reverse_ && (side & kSideTail) != 0 && (st.context & kSideHead) != 0) context |= kSidePair;
  if (reverse_ && (side & kSideHead) != 0 && (st.context & kSideTail) != 0) context |= kSidePair;
  const bool restart = !reverse_ && st.restart && !matched;
  // Forward: whether every thread of the target comes from one start (see
  // above), and whether the match, if any, is known to begin at the start
  // of the source's threads.
  const bool fresh = !reverse_ && st.restart && st.size == 0;
  const bool single = !reverse_ && !next_.empty() && (fresh || (st.single && !added));
  const bool startKnown = matched && (fresh || (st.single && fromOld));
  bool stored = true;
  int32_t target = kDead;
  if (!next_.empty() || restart) {
    auto it = index_.find(KeyOf(next_, restart, single, context));
    if (it != index_.end()) {
      target = it->second;
    } else {
      if (Bytes() > budget_) {
        if (scanned_ < kUnitsPerState * static_cast<int64_t>(states_.size())) return kGaveUp;
        Clear();
        stored = false;
      }
      target = Add(next_, restart, single, context);
    }
  }
  const bool special = target == kDead || (!reverse_ && OnlyRestart(target));
  const int32_t value = ((target * stride_) << kValueShift) | (matched ? kMatchBit : 0) |
                        (special ? kSpecialBit : 0) | (startKnown ? kStartBit : 0);
  if (stored) table_[static_cast<size_t>(state) * stride_ + symbol] = value;
  return value;
}

// --- The scans ---

int32_t DfaStarts::Next(const char16_t* in, int32_t end, int32_t p) const {
  const char16_t* e = in + end;
  if (lineStarts) {
    if (p == 0 || units->Contains(in[p - 1])) return p;
    const char16_t* q = units->Find(in + p, e);
    return q == e ? end + 1 : static_cast<int32_t>(q - in) + 1;
  }
  // A match often starts right away (the next word after a space): the
  // unit is looked at before a vector scan is set up.
  if (literal == nullptr && p < end && units->Contains(in[p])) return p;
  const char16_t* q =
      literal != nullptr ? FindLiteral(in + p, e, literal, literalLength) : units->Find(in + p, e);
  return q == e ? end + 1 : static_cast<int32_t>(q - in);
}

bool DfaSearch::InversionsHold(const std::function<char16_t(char16_t)>& invert) const {
  using Plain = char16_t (*)(char16_t);
  if (everyInversion_) {
    const Plain* f = invert.target<Plain>();
    return f != nullptr && *f == inverter_;
  }
  for (size_t i = 0; i < invertFrom_.size(); ++i) {
    if (invert(invertFrom_[i]) != invertTo_[i]) return false;
  }
  return true;
}

bool DfaSearch::Prepare(const ProgramTables& tables, const DfaSettings& settings) {
  if (built_ && (!usable_ || InversionsHold(settings.invert))) return usable_;
  built_ = true;
  usable_ = false;
  // What the classes take from the case inversion.
  invertFrom_.clear();
  invertTo_.clear();
  everyInversion_ = false;
  inverter_ = nullptr;
  const std::vector<char16_t>& prog = tables.program;
  for (size_t node = 1; node + kNodeHead <= prog.size();) {
    const char16_t op = prog[node];
    if (op == EXACTLY_CI) {
      for (const char16_t* c = prog.data() + node + kNodeHead; *c != 0; ++c) {
        invertFrom_ += *c;
        invertTo_ += settings.invert(*c);
      }
    }
    if (op == ANYOF_CI || op == ANYBUT_CI) everyInversion_ = true;
    if (op == END) break;
    node += kNodeHead + OperandSize(prog.data() + node, prog.data() + prog.size());
  }
  if (everyInversion_) {
    using Plain = char16_t (*)(char16_t);
    const Plain* f = settings.invert.target<Plain>();
    if (f == nullptr) return false;  // a function that cannot be told apart from another
    inverter_ = *f;
  }
  nfa_ = SharedNfa(tables, settings, invertTo_, inverter_);
  if (nfa_ == nullptr) return false;
  paired_ = settings.paired;
  head_ = settings.head;
  tail_ = settings.tail;
  forwardSpecial_ = paired_ && (nfa_->UsesLineChar() || nfa_->UsesLineEnd());
  backwardSpecial_ = paired_ && nfa_->UsesLineStart();
  forward_.Init(nfa_.get(), false, cacheBytes_);
  backward_.Init(nfa_.get(), true, cacheBytes_);
  forwardStart_.clears = backwardStart_.clears = resumeStart_.clears = -1;
  resumeNode_ = -1;
  finals_.clear();
  for (int32_t x = 0; x < static_cast<int32_t>(nfa_->States().size()); ++x) {
    if (nfa_->States()[x].kind == DfaNfa::kMatch) finals_.push_back(x);
  }
  FindRunShape();
  usable_ = true;
  return true;
}

namespace {

// The consuming states and END reached from x without consuming, in the
// backtracker's priority order; false when an assertion (or a dead end)
// is on the way.
bool PlainClosure(const DfaNfa& nfa, int32_t x, std::vector<int32_t>& out) {
  out.clear();
  std::vector<int32_t> stack{x};
  std::vector<bool> seen(nfa.States().size(), false);
  while (!stack.empty()) {
    const int32_t y = stack.back();
    stack.pop_back();
    if (seen[static_cast<size_t>(y)]) continue;
    seen[static_cast<size_t>(y)] = true;
    const DfaNfa::State& st = nfa.States()[static_cast<size_t>(y)];
    switch (st.kind) {
      case DfaNfa::kChar:
      case DfaNfa::kMatch:
        out.push_back(y);
        break;
      case DfaNfa::kPass:
        stack.push_back(st.out);
        break;
      case DfaNfa::kSplit:
        for (int32_t i = st.count - 1; i >= 0; --i)
          stack.push_back(nfa.Targets()[static_cast<size_t>(st.first + i)]);
        break;
      case DfaNfa::kAssert:
      case DfaNfa::kFail:
        return false;
    }
  }
  return true;
}

}  // namespace

// Whether the automaton is one greedy run of a class, C+: one consuming
// state first, then that class again before END, and again after it.
void DfaSearch::FindRunShape() {
  runOnly_ = false;
  const DfaNfa& nfa = *nfa_;
  const auto& states = nfa.States();
  std::vector<int32_t> first, next, again;
  if (!PlainClosure(nfa, nfa.Entry(), first) || first.size() != 1) return;
  const DfaNfa::State& x = states[static_cast<size_t>(first[0])];
  if (x.kind != DfaNfa::kChar || x.lineChar || !PlainClosure(nfa, x.out, next) || next.size() != 2) return;
  const DfaNfa::State& y = states[static_cast<size_t>(next[0])];
  if (y.kind != DfaNfa::kChar || y.lineChar || states[static_cast<size_t>(next[1])].kind != DfaNfa::kMatch)
    return;
  if (!PlainClosure(nfa, y.out, again) || again != next) return;
  runClasses_.assign(static_cast<size_t>(nfa.ClassCount()), 0);
  for (int32_t c = 0; c < nfa.ClassCount(); ++c) {
    const bool in = nfa.InSet(x.set, c);
    if (in != nfa.InSet(y.set, c)) return;
    runClasses_[static_cast<size_t>(c)] = in ? 1 : 0;
  }
  runOnly_ = true;
}

// The match of C+ from `start`: the first unit of C, and the run that
// follows it (the backtracker's leftmost start, and its greedy count).
DfaSearch::Result DfaSearch::FindRun(const char16_t* in, int32_t end, int32_t start, const DfaStarts* starts,
                                     int32_t& matchStart, int32_t& matchEnd) {
  const uint16_t* const classes = nfa_->ClassMap();
  const uint8_t* const member = runClasses_.data();
  // The next word is often a unit or two away: those are looked at before
  // a vector scan is set up.
  int32_t q = start;
  for (const int32_t near = std::min(end, start + 4); q < near && member[classes[in[q]]] == 0;) ++q;
  while (q < end && member[classes[in[q]]] == 0) {
    // The start plan's scan finds the candidates (units of C, or more);
    // without one, unit by unit.
    q = starts != nullptr ? starts->Next(in, end, q + 1) : q + 1;
  }
  if (q >= end) return Result::kNone;  // a match holds a unit
  int32_t e = q + 1;
  while (e < end && member[classes[in[e]]] != 0) ++e;
  matchStart = q;
  matchEnd = e;
  ++knownStarts_;
  return Result::kFound;
}

// The side of the character at p.
uint8_t DfaSearch::AtContext(const char16_t* in, int32_t end, int32_t p) const {
  if (p >= end) return kSideEdge;
  uint8_t side = nfa_->ClassSide(nfa_->ClassMap()[in[p]]);
  if (paired_ && (side & kSideHead) != 0 && p + 1 < end && in[p + 1] == tail_) side |= kSidePair;
  return side;
}

int32_t DfaSearch::ForwardSymbol(const char16_t* in, int32_t end, int32_t p) const {
  const int32_t cls = nfa_->ClassMap()[in[p]];
  if (forwardSpecial_ && cls == nfa_->HeadClass() && p + 1 < end && in[p + 1] == tail_) {
    return forward_.SpecialSymbol();
  }
  return cls;
}

int32_t DfaSearch::BackwardSymbol(const char16_t* in, int32_t p) const {
  const int32_t cls = nfa_->ClassMap()[in[p]];
  if (backwardSpecial_ && cls == nfa_->TailClass() && p >= 1 && in[p - 1] == head_) {
    return backward_.SpecialSymbol();
  }
  return cls;
}

int32_t DfaSearch::StartCache::Make(LazyDfa& dfa, const std::vector<int32_t>& threads, bool restart,
                                    uint8_t context) {
  if (clears != dfa.Clears()) {
    std::fill(std::begin(state), std::end(state), -1);
    clears = dfa.Clears();
  }
  if (state[context & 63] < 0) {
    const int32_t made = dfa.StateFor(threads, restart, context);
    if (clears != dfa.Clears()) {
      // Making it cleared the cache: only this one is known.
      std::fill(std::begin(state), std::end(state), -1);
      clears = dfa.Clears();
    }
    state[context & 63] = made;
  }
  return state[context & 63];
}

DfaSearch::Result DfaSearch::Forward(const char16_t* in, int32_t end, int32_t start, const DfaStarts* starts,
                                     int32_t& matchEnd, const std::vector<int32_t>* resume,
                                     int32_t* matchStart) {
  const int32_t stride = forward_.Stride();
  // The current state as its row in the table.
  int32_t state = (resume != nullptr ? resumeStart_.Get(forward_, *resume, false, BeforeContext(in, start))
                                     : forwardStart_.Get(forward_, none_, true, BeforeContext(in, start))) *
                  stride;
  const int32_t* table = forward_.Table();
  const uint16_t* const classes = nfa_->ClassMap();
  // Without pairs a unit's symbol is its class, and a run of units with
  // the same transition can be read without looking at each.
  const bool plain = !forwardSpecial_;
  int32_t last = -1;
  int32_t lastValue = 0;    // the transition that saw the last match
  int32_t origin = start;   // the first start since the last state with only new starts
  int32_t counted = start;  // units scanned up to here are counted
  int32_t p = start;
  for (; p < end; ++p) {
    const int32_t symbol = plain ? classes[in[p]] : ForwardSymbol(in, end, p);
    int32_t t = table[state + symbol];
    if (t < 0) {
      forward_.Scanned(p - counted);
      counted = p;
      t = forward_.Compute(state / stride, symbol);
      if (t == LazyDfa::kGaveUp) return Result::kGaveUp;
      table = forward_.Table();
    }
    const int32_t next = t >> LazyDfa::kValueShift;
    if (next == state && plain && ((t & LazyDfa::kSpecialBit) == 0 || starts == nullptr)) {
      // A run: the state stays while the units map to the same transition
      // (a class repeat, or units no match starts with). Every unit of it
      // has the same effect as this one, so only its last is looked at
      // below.
      const int32_t* row = table + state;
      while (p + 1 < end && row[classes[in[p + 1]]] == t) ++p;
    }
    state = next;
    if ((t & (LazyDfa::kMatchBit | LazyDfa::kSpecialBit)) == 0) continue;
    if ((t & LazyDfa::kMatchBit) != 0) {
      // Once a match is seen no new start joins, so that the origin stays
      // what it is now: the match's start is told from the value at the
      // end.
      last = p;
      lastValue = t;
    }
    if ((t & LazyDfa::kSpecialBit) == 0) continue;
    if (state == LazyDfa::kDead) break;
    // Only new starts are alive: jump to the next position where a match
    // can start.
    origin = p + 1;
    if (starts != nullptr && p + 1 < end) {
      const int32_t q = starts->Next(in, end, p + 1);
      if (q > end) {
        p = end;
        state = LazyDfa::kDead;  // no match starts later: nothing is left
        break;
      }
      if (q > p + 1) {  // at the end, the loop stops and the end is looked at
        state = forwardStart_.Get(forward_, none_, true, BeforeContext(in, q)) * stride;
        table = forward_.Table();
        p = q - 1;
        origin = q;
      }
    }
  }
  forward_.Scanned(p - counted);
  if (p >= end && state != LazyDfa::kDead) {
    int32_t t = table[state + forward_.EdgeSymbol()];
    if (t < 0) t = forward_.Compute(state / stride, forward_.EdgeSymbol());
    if (t == LazyDfa::kGaveUp) return Result::kGaveUp;
    if ((t & LazyDfa::kMatchBit) != 0) {
      last = end;
      lastValue = t;
    }
  }
  if (last < 0) return Result::kNone;
  matchEnd = last;
  if (matchStart != nullptr) *matchStart = (lastValue & LazyDfa::kStartBit) != 0 ? origin : -1;
  return Result::kFound;
}

DfaSearch::Result DfaSearch::Backward(const char16_t* in, int32_t end, int32_t start, int32_t e,
                                      int32_t& matchStart) {
  const int32_t stride = backward_.Stride();
  int32_t state = backwardStart_.Get(backward_, finals_, false, AtContext(in, end, e)) * stride;
  const int32_t* table = backward_.Table();
  const uint16_t* const classes = nfa_->ClassMap();
  const int32_t low = std::max(start, 1);  // the runs read no edge
  int32_t best = -1;
  int32_t counted = e;
  for (int32_t p = e;; --p) {
    const int32_t symbol = p > 0 ? BackwardSymbol(in, p - 1) : backward_.EdgeSymbol();
    int32_t t = table[state + symbol];
    if (t < 0) {
      backward_.Scanned(counted - p);
      counted = p;
      t = backward_.Compute(state / stride, symbol);
      if (t == LazyDfa::kGaveUp) return Result::kGaveUp;
      table = backward_.Table();
    }
    const int32_t next = t >> LazyDfa::kValueShift;
    if (next == state && !backwardSpecial_) {
      // A run of units that keep the state, as in Forward.
      const int32_t* row = table + state;
      while (p - 1 >= low && row[classes[in[p - 2]]] == t) --p;
    }
    if ((t & LazyDfa::kMatchBit) != 0) best = p;
    state = next;
    if (p == start || state == LazyDfa::kDead) {
      backward_.Scanned(counted - p);
      break;
    }
  }
  if (best < 0) return Result::kGaveUp;  // cannot be: the forward scan saw a match
  matchStart = best;
  return Result::kFound;
}

DfaSearch::Result DfaSearch::MatchFrom(const char16_t* in, int32_t end, int32_t p, int32_t node,
                                       int32_t& matchEnd) {
  if (node != resumeNode_) {
    const int32_t state = nfa_->StateAt(node);
    if (state < 0) return Result::kGaveUp;
    resumeNode_ = node;
    resumeThreads_.assign(1, state);
    resumeStart_.clears = -1;
  }
  // Without new starts a scan ends when its threads die: it reads no
  // further than the match.
  const Result r = Forward(in, end, p, nullptr, matchEnd, &resumeThreads_);
  if (r == Result::kGaveUp) ++giveUps_;
  return r;
}

}  // namespace regexpr
