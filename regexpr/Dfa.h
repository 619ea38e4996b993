// Engine-internal: a lazy DFA that finds the backtracker's match without
// backtracking, for the programs its automaton takes (DfaNfa.h).
// How the scans find the backtracker's match is told in Dfa.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "DfaNfa.h"
#include "MatchScan.h"

namespace regexpr {

class LazyDfa {
 public:
  // Transition values: the target state's row in the table (its number
  // times the stride, so that a scan adds the symbol without a
  // multiplication) shifted left by 2, bit 0 when a
  // match ends at the position read, bit 1 when the target is special
  // (no thread left, or only the new starts; only the forward DFA).
  static constexpr int32_t kMatchBit = 1;
  static constexpr int32_t kSpecialBit = 2;
  static constexpr int32_t kStartBit = 4;
  static constexpr int32_t kValueShift = 3;
  static constexpr int32_t kUnknown = -1;
  static constexpr int32_t kGaveUp = -2;
  static constexpr int32_t kDead = 0;  // the state without threads

  void Init(const DfaNfa* nfa, bool reverse, size_t budgetBytes);
  int32_t Stride() const { return stride_; }
  // Symbols: the classes, then the edge (end or start of the input), then
  // the special unit: forward a pair's head followed by its tail, backward
  // a pair's tail after its head.
  int32_t EdgeSymbol() const { return nfa_->ClassCount(); }
  int32_t SpecialSymbol() const { return nfa_->ClassCount() + 1; }

  // The state with the given threads and context.
  int32_t StateFor(const std::vector<int32_t>& threads, bool restart, uint8_t context);
  // The transitions, state by state (stride symbols each); kUnknown for
  // one not built yet. Compute invalidates the pointer.
  const int32_t* Table() const { return table_.data(); }
  // Builds the transition of `state` on `symbol`; kGaveUp when the cache
  // thrashes. After a clear, the value is not stored and every earlier
  // state number is void.
  int32_t Compute(int32_t state, int32_t symbol);
  // Units scanned since the cache was last cleared (the caller counts).
  void Scanned(int64_t units) { scanned_ += units; }
  bool OnlyRestart(int32_t state) const { return states_[state].restart && states_[state].size == 0; }
  uint8_t Context(int32_t state) const { return states_[state].context; }
  // Number of times the cache was cleared: state numbers kept from before
  // a clear are void.
  int64_t Clears() const { return clears_; }

 private:
  struct DState {
    int32_t first, size;  // threads in pool_[first, first + size)
    bool restart;
    bool single;  // forward: every thread comes from one start
    uint8_t context;
  };
  void ClosureForward(const DState& st, int32_t symbol, std::vector<int32_t>& next, bool& matched,
                      bool& fromOld, bool& added);
  void ClosureBackward(const DState& st, int32_t symbol, std::vector<int32_t>& next, bool& matched);
  uint8_t SideOf(int32_t symbol) const;
  bool Consumes(int32_t state, int32_t symbol, uint8_t context) const;
  int32_t Add(const std::vector<int32_t>& threads, bool restart, bool single, uint8_t context);
  void Clear();
  size_t Bytes() const;

  const DfaNfa* nfa_ = nullptr;
  bool reverse_ = false;
  size_t budget_ = 0;
  int32_t stride_ = 0;
  std::vector<DState> states_;
  std::vector<int32_t> pool_;
  std::vector<int32_t> table_;
  std::unordered_map<std::string, int32_t> index_;
  // Scratch of the closures.
  std::vector<uint32_t> mark_;
  uint32_t generation_ = 0;
  std::vector<int32_t> stack_, next_;
  std::vector<uint32_t> nextMark_;
  int64_t scanned_ = 0;
  int64_t clears_ = 0;
};

// Where matches can start, from the search's start plan: every match
// begins with a unit of `units`, or with the literal, or (lineStarts) at
// the start of the input or after a unit of `units`.
struct DfaStarts {
  const UnitSet* units = nullptr;
  bool lineStarts = false;
  const char16_t* literal = nullptr;
  int32_t literalLength = 0;
  // The first position at or after p where a match can start; end + 1
  // when none (only line starts can be at the end: a match there is empty).
  int32_t Next(const char16_t* in, int32_t end, int32_t p) const;
};

// The DFA of one program and one set of settings, kept by the matcher
// between searches.
class DfaSearch {
 public:
  // Builds for the program and settings unless built already (Reset
  // forgets the build); false when the program is refused.
  bool Prepare(const ProgramTables& tables, const DfaSettings& settings);
  // Whether the inversion still gives what the DFA was built with.
  bool InversionsHold(const std::function<char16_t(char16_t)>& invert) const;
  void Reset() { built_ = false; }
  // The bytes each direction's cache holds (tests set a small one before
  // the first search).
  void SetCacheBytes(size_t bytes) { cacheBytes_ = bytes; }
  bool Built() const { return built_; }
  bool Usable() const { return built_ && usable_; }
  // Built and usable whatever the case inversion is (no class depends on
  // it): Prepare would not look at the settings again.
  bool Ready() const { return built_ && usable_ && invertFrom_.empty() && !everyInversion_; }
  // Counts the units a search is about to cover; true once the searches
  // since the object was made cover `after` units (the planner's
  // threshold) or the DFA is built.
  bool WorthBuilding(int64_t units, int64_t after) {
    if (built_) return true;
    waiting_ += units;
    return waiting_ >= after;
  }

  enum class Result { kNone, kFound, kGaveUp };
  // Finds the backtracker's match in in[0, end) from `start`: its start and
  // end.
  // `starts`, when given, tells where a match can start (a start plan), so
  // that the scan jumps over the rest while no thread is alive.
  Result Find(const char16_t* in, int32_t end, int32_t start, const DfaStarts* starts, int32_t& matchStart,
              int32_t& matchEnd) {
    if (runOnly_) return FindRun(in, end, start, starts, matchStart, matchEnd);
    int32_t known = -1;
    Result r = Forward(in, end, start, starts, matchEnd, nullptr, &known);
    if (r == Result::kFound) {
      if (known >= 0) {
        matchStart = known;
        ++knownStarts_;
      } else {
        r = Backward(in, end, start, matchEnd, matchStart);
      }
    }
    if (r == Result::kGaveUp) ++giveUps_;
    return r;
  }
  // Where the backtracker's attempt that has reached `node` at p (with
  // no group set and no loop open) ends: the forward scan from that
  // node's state alone, no later start joining. kNone when it fails.
  Result MatchFrom(const char16_t* in, int32_t end, int32_t p, int32_t node, int32_t& matchEnd);
  bool HasGroups() const { return nfa_->HasGroups(); }
  // How often the caches were cleared, and how many searches were given
  // up, since the build (tests).
  int64_t CacheClears() const { return forward_.Clears() + backward_.Clears(); }
  int64_t GiveUps() const { return giveUps_; }
  // Matches whose start the forward scan knew, so that no backward scan
  // ran (tests).
  int64_t KnownStarts() const { return knownStarts_; }
  const DfaNfa& Nfa() const { return *nfa_; }

 private:
  int32_t ForwardSymbol(const char16_t* in, int32_t end, int32_t p) const;
  int32_t BackwardSymbol(const char16_t* in, int32_t p) const;
  // The side of the character before p (the search's context at p).
  uint8_t BeforeContext(const char16_t* in, int32_t p) const {
    if (p == 0) return kSideEdge;
    uint8_t side = nfa_->ClassSide(nfa_->ClassMap()[in[p - 1]]);
    if (paired_ && (side & kSideTail) != 0 && p >= 2 && in[p - 2] == head_) side |= kSidePair;
    return side;
  }
  uint8_t AtContext(const char16_t* in, int32_t end, int32_t p) const;
  // `resume`: the scan runs from those threads alone (MatchFrom) instead
  // of from new starts at every position.
  // `matchStart`, when given, gets the match's start when the scan knows
  // it, else -1.
  Result Forward(const char16_t* in, int32_t end, int32_t start, const DfaStarts* starts, int32_t& matchEnd,
                 const std::vector<int32_t>* resume = nullptr, int32_t* matchStart = nullptr);
  Result Backward(const char16_t* in, int32_t end, int32_t start, int32_t e, int32_t& matchStart);
  // A program that is one greedy run of a class needs no automaton's
  // steps: its first unit and the run's end (see FindRunShape).
  void FindRunShape();
  Result FindRun(const char16_t* in, int32_t end, int32_t start, const DfaStarts* starts, int32_t& matchStart,
                 int32_t& matchEnd);
  bool runOnly_ = false;
  std::vector<uint8_t> runClasses_;  // by class: whether the run takes it

  bool built_ = false, usable_ = false;
  // What the case inversion gave when the DFA was built: checked before
  // each search.
  std::u16string invertFrom_, invertTo_;
  bool everyInversion_ = false;  // the classes depend on the inversion of every unit
  char16_t (*inverter_)(char16_t) = nullptr;
  // Shared with every object of the same program and settings (SharedNfa).
  std::shared_ptr<const DfaNfa> nfa_;
  LazyDfa forward_, backward_;
  bool paired_ = false;
  char16_t head_ = 0, tail_ = 0;
  bool forwardSpecial_ = false, backwardSpecial_ = false;
  std::vector<int32_t> finals_;  // the automaton's END states
  // The first state of a scan by its context: forward with only new
  // starts alive, backward from the END states.
  struct StartCache {
    int32_t state[64];
    int64_t clears = -1;  // valid while the cache has been cleared this often
    int32_t Get(LazyDfa& dfa, const std::vector<int32_t>& threads, bool restart, uint8_t context) {
      const int32_t known = state[context & 63];
      return clears == dfa.Clears() && known >= 0 ? known : Make(dfa, threads, restart, context);
    }
    int32_t Make(LazyDfa& dfa, const std::vector<int32_t>& threads, bool restart, uint8_t context);
  };
  StartCache forwardStart_, backwardStart_;
  // MatchFrom's first states, for the node in resumeThreads_.
  StartCache resumeStart_;
  std::vector<int32_t> resumeThreads_;
  int32_t resumeNode_ = -1;
  std::vector<int32_t> none_;
  int64_t giveUps_ = 0;
  int64_t knownStarts_ = 0;
  int64_t waiting_ = 0;  // units searched before the first build
  size_t cacheBytes_ = size_t{2} << 20;
};

}  // namespace regexpr
