// The public execution operations and the search: argument checks, the
// must-have literal, and the choice of start positions. The node program
// itself is run by Matcher::MatchPrim (MatchPrim.cpp).
#include "Matcher.h"

#include <algorithm>
#include <cstring>

#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

// --- Working data ---

TRegExpr::MatcherDataOwner::~MatcherDataOwner() {
  if (fData == nullptr) return;
  // The object's other members are still alive: this member is its last.
  if (fData->inputBuffer != nullptr) spare::GiveInput(*fData->inputBuffer);
  delete fData;
}

TRegExpr::MatcherData& TRegExpr::MatcherDataOwner::Get() {
  if (fData == nullptr) fData = new MatcherData();
  return *fData;
}

namespace {

template <typename A, typename B>
bool SameUnits(const A& a, const B& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

}  // namespace

void TRegExpr::MatcherData::Prepare(const TRegExpr& re) {
  // The program is small: comparing it is cheaper than any bookkeeping in
  // the code that compiles and discards programs, and it cannot go stale.
  if (!SameUnits(tables.program, re.programm) || tables.followSets != options.followSets) {
    tables.followSets = options.followSets;
    tables.Build(re.programm);
    passStart.assign(static_cast<size_t>(tables.loopCount), kNoPos);
  }
  // Word and space characters can change without a recompilation.
  if (!SameUnits(wordSource, re.fWordChars)) {
    wordSource = re.fWordChars;
    word.Assign(wordSource.data(), wordSource.size());
  }
  if (!SameUnits(spaceSource, re.fSpaceChars)) {
    spaceSource = re.fSpaceChars;
    space.Assign(spaceSource.data(), spaceSource.size());
  }
  if (!SameUnits(separatorSource, re.fLineSeparators)) {
    separatorSource = re.fLineSeparators;
    separators.Assign(separatorSource.data(), separatorSource.size());
  }
}

Matcher::Matcher(TRegExpr& re)
    : re_(re),
      data_(re.fMatcherData.Get()),
      stack_(data_.stack),
      prog_(re.programm.data()),
      in_(re.fInputString.data()),
      end_(re.fInputEnd),
      paired_(re.fLinePairedSeparatorAssigned),
      head_(re.fLinePairedSeparatorHead),
      tail_(re.fLinePairedSeparatorTail) {
  data_.Prepare(re);
  // The default inversion is called directly, without std::function.
  using Plain = char16_t (*)(char16_t);
  if (const Plain* f = re.fInvertCase.target<Plain>()) invertFast_ = *f;
}

// --- Public operations ---

bool TRegExpr::Exec(const std::u16string& AInputString) {
  // Room for the text and its terminator up front: the copy is then made
  // once, into a buffer allocated once (or left by an earlier object on
  // this thread), which matters for large inputs.
  fMatcherData.Get().inputBuffer = &fInputString;
  spare::TakeInput(fInputString, AInputString.size() + 1);
  fInputString.reserve(AInputString.size() + 1);
  SetInputString(AInputString);
  return ExecFrom(1);
}

bool TRegExpr::ExecPos(int32_t AOffset) {
  return ExecFrom(AOffset);
}

bool TRegExpr::ExecNext() {
  if (startp[0] == kNoPos || endp[0] == kNoPos) RaiseError(kErrNextWithoutExec);
  // One past the last match; one more after an empty match, so that the
  // same empty match is not found again.
  int32_t offset = endp[0] + 1;
  if (startp[0] == endp[0]) ++offset;
  // Register 0 is set, so no input was assigned since the search that set
  // it (assigning clears the registers): its length still holds, and the
  // loop over all matches stays linear.
  return ExecFrom(offset, true);
}

namespace {

// Whether the must-have literal occurs in the input at or after `from`.
// `first` receives the first position at or after `from` that holds the
// literal's first unit (length when none).
bool ContainsMustHave(const char16_t* input, int32_t from, int32_t length, const char16_t* must,
                      int32_t mustLength, int32_t& first) {
  const char16_t* end = input + length;
  const char16_t* p = FindUnit(input + from, end, must[0]);
  first = static_cast<int32_t>(p - input);
  for (; p != end; p = FindUnit(p + 1, end, must[0])) {
    // The input's terminator differs from every unit of the literal, so the
    // comparison never reads past it.
    if (ComparePrefix(p, must, mustLength) == 0) return true;
  }
  return false;
}

}  // namespace

bool TRegExpr::ExecFrom(int32_t AOffset, bool ASameInput) {
  MatcherData& data = fMatcherData.Get();
  ++data.searchCount;
  data.attempts = 0;
  data.steps = 0;
  data.memoUsed = false;
  data.stackBytes = 0;
  ClearRegisters();
  const int32_t knownLength = ASameInput ? data.inputLength : kNoPos;
  data.inputLength = kNoPos;
  if (!EnsureProgram()) return false;
  if (fInputString.empty()) RaiseError(kErrNoInput);
  const char16_t* input = fInputString.data();
  const char16_t* const limit = input + fInputString.size();
  // The buffer ends in U+0000, so the scan always finds one. A search from
  // the start also notes where the must-have literal's first unit occurs
  // first: one pass over the input instead of two when it is far or absent.
  const bool fused = knownLength == kNoPos && AOffset == 1 && regmust != kNoPos;
  const char16_t* firstMust = nullptr;
  const int32_t length =
      knownLength != kNoPos
          ? knownLength
          : static_cast<int32_t>((fused ? FindZeroNoting(input, limit, programm[regmust], firstMust)
                                        : FindUnit(input, limit, 0)) -
                                 input);
  data.inputLength = length;
  if (AOffset < 1) RaiseError(kErrBadOffset);
  if (AOffset - 1 > length) return false;  // the empty rest at length + 1 is searched
  const int32_t start = AOffset - 1;

  // What the must-have scan learnt: no `unit` in [start, unitFrom).
  char16_t unit = 0;
  int32_t unitFrom = start;
  if (regmust != kNoPos) {
    unit = programm[regmust];
    // No first unit before firstMust, when the length scan noted it.
    const int32_t from = fused ? static_cast<int32_t>(firstMust - input) : start;
    if (!ContainsMustHave(input, from, length, programm.data() + regmust, regmlen, unitFrom)) return false;
  }

  fInputStart = 0;
  fInputEnd = length;
  LoopStackIdx = 0;
  Matcher matcher(*this);
  matcher.SetScanHint(unit, unitFrom);
  const bool found = matcher.Search(start);
  data.steps = matcher.Steps();
  data.memoUsed = matcher.MemoUsed();
  data.stackBytes = data.stack.CapacityBytes();
  data.stack.Trim();
  return found;
}

// One attempt: the program from its first node at position p. A failed
// attempt puts back every register it set, so the registers are all none
// again before the next one.
bool Matcher::Attempt(int32_t p) {
  ++data_.attempts;
  re_.reginput = p;
  if (!MatchPrim(1)) return false;
  re_.startp[0] = p;
  re_.endp[0] = re_.reginput;
  return true;
}

// The failure memo (MatchMemo.cpp) is switched on once a search has done
// this much work per unit of the rest of the input, plus a constant.
constexpr uint64_t kMemoWorkPerUnit = 8;
constexpr uint64_t kMemoWorkBase = 4096;

bool Matcher::Search(int32_t start) {
  start_ = start;
  switch (data_.options.memo) {
    case MemoMode::kAuto:
      budget_ = kMemoWorkPerUnit * static_cast<uint64_t>(end_ - start + 1) + kMemoWorkBase;
      break;
    case MemoMode::kAlways:
      EnableMemo();
      break;
    case MemoMode::kNever:
      budget_ = UINT64_MAX;
      break;
  }
  if (re_.reganch != 0) return Attempt(start);  // only the start of the input can match
  if (re_.regstart != 0) {
    // No attempt at the end of the input: it holds no character.
    for (const char16_t* p = FindUnit(in_ + start, in_ + end_, re_.regstart); p != in_ + end_;
         p = FindUnit(p + 1, in_ + end_, re_.regstart)) {
      if (Attempt(static_cast<int32_t>(p - in_))) return true;
    }
    return false;
  }
  const int32_t lead = data_.tables.leadRepeat;
  if (lead >= 0 && data_.options.skipStarts) {
    const RepeatShape& s = data_.tables.repeats[data_.tables.classIndex[lead]];
    // Is l outside C? The tables know when C does not depend on settings.
    if (s.lookahead >= 0 &&
        (s.followStatic ? s.followExcluded : !MatchesChar(s.operand, static_cast<char16_t>(s.lookahead)))) {
      return SearchLeadLiteral(start, s);
    }
    return SearchLeadRepeat(start, s);
  }
  for (int32_t p = start; p <= end_; ++p) {
    if (Attempt(p)) return true;
  }
  return false;
}

// Every match begins with the repeat R of a one-character class C (count
// min to max), and nothing before R records the start or depends on it: an
// attempt that reaches R's successor at position x goes on exactly like any
// other attempt that reaches it at x, with all groups unset and no loop
// open. An attempt at p whose run of C ends at q (in[q] not in C, or the
// end) with q - p <= max offers R's successor every position from p + min
// to q (greedy from the most, non-greedy from the fewest; a count skipped
// for its look-ahead character is one whose successor fails at once). If
// the attempt fails, each of those positions fails. An attempt at p' in
// (p, q] has the same run end and a shorter run, so it offers a subset of
// them: it fails too, and the search goes on at q + 1. When the run is
// longer than max, the next start may offer a new position and is tried.
bool Matcher::SearchLeadRepeat(int32_t start, const RepeatShape& s) {
  for (int32_t p = start; p <= end_;) {
    if (Attempt(p)) return true;
    // The run from p, looked at up to one unit beyond max.
    const int32_t run = RegRepeat(s.operand, p, IsUnlimited(s.max) ? s.max : s.max + 1);
    p = run <= s.max ? p + run + 1 : p + 1;
  }
  return false;
}

// As above, and R is followed by a literal whose first character l is not
// in C. Only the full run can then be followed by l: every match starts at
// some p with in[p..q) in C, in[q] = l and min <= q - p <= max. So the
// search looks for each l at q (at least min units after its start) and
// tries one start for it, the first that can reach it: the start of the
// run of C that ends at q, but not before the search's start nor before
// q - max. An earlier start cannot reach q: its run ends before q on a
// character other than l, or it is longer than max and its count stops on
// a character of C, which is not l. If the attempt fails, the starts in
// (p, q] fail as shown above, and the next candidate comes from the next l
// after q. Since l is not in C, no run crosses an l: the walks back never
// overlap and the candidates come in increasing order.
bool Matcher::SearchLeadLiteral(int32_t start, const RepeatShape& s) {
  const char16_t l = static_cast<char16_t>(s.lookahead);
  const char16_t* const end = in_ + end_;
  if (static_cast<int64_t>(start) + s.min > end_) return false;
  int32_t from = start + s.min;
  if (l == hintUnit_) from = std::max(from, hintFrom_);  // the must-have scan saw no l before it
  for (const char16_t* at = FindUnit(in_ + from, end, l); at != end; at = FindUnit(at + 1, end, l)) {
    const auto q = static_cast<int32_t>(at - in_);
    const int32_t p = RunStart(s.operand, q, std::max(start, q - s.max));
    if (q - p < s.min) continue;
    // The attempt at p: the program's path to R makes no choice, and R takes
    // the whole run (the only count that l can follow; a non-greedy R finds
    // no copy at q for a larger count), so the attempt goes on from R's
    // successor at q with nothing to undo. Running it from there saves
    // counting the run again.
    ++data_.attempts;
    re_.reginput = q;
    if (MatchPrim(s.next)) {
      re_.startp[0] = p;
      re_.endp[0] = re_.reginput;
      return true;
    }
  }
  return false;
}

}  // namespace regexpr
