// The public execution operations: Exec, ExecView, ExecPos and ExecNext,
// and the checks every search shares (ExecFrom): the input's length, the
// must-have literal (a search whose input lacks it fails without an
// attempt), the notes of where a literal occurs, taken in the same pass
// over a large input, and the route: the planner's (RoutePlan, MatchPlan.h)
// with what the object's last searches made of it. The working data is
// MatchData.cpp; the choice of start positions is Matcher::Search
// (MatchSearch.cpp), the node program is run by Matcher::MatchPrim
// (Matcher.cpp).
#include <algorithm>
#include <cstring>

#include "MatchScanShort.h"
#include "Matcher.h"
#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

// --- Public operations ---

// Inline: the common case of every search, told without a call.
inline bool TRegExpr::ProgramReady() const {
  return fModifiers == fProgModifiers && !programm.empty() && programm[0] == ProgramSignature;
}

bool TRegExpr::Exec(const std::u16string& AInputString) {
  // The program first: compiling may settle the groups of the last search,
  // which read the last input, and a failure leaves the object with the
  // new input as assigning it would.
  if (!ProgramReady()) {
    bool ready = false;
    try {
      ready = EnsureProgram();
    } catch (...) {
      SetInputString(AInputString);
      throw;
    }
    if (!ready) {
      SetInputString(AInputString);
      return ExecFrom(1);
    }
  }
  // Room for the text and its terminator in a buffer allocated once (or
  // left by an earlier object on this thread); the search's first pass,
  // which finds the text's end and the literal its matches hold, makes the
  // copy as it reads.
  ClearRegisters();
  InputCopy& copy = fMatcherData.Get().input;
  if (copy.Capacity() <= AInputString.size()) spare::TakeInput(copy, AInputString.size() + 1);
  fInput = copy.Data();
  fInputSize = AInputString.size();
  try {
    return ExecFrom(1, false, AInputString.data());
  } catch (...) {
    // A search that failed before its first pass (out of memory building
    // the plan) left the copy unmade: make it, so that the object holds the
    // new input as assigning it would.
    std::copy(AInputString.begin(), AInputString.end(), copy.Data());
    copy.Data()[AInputString.size()] = 0;
    throw;
  }
}

bool TRegExpr::ExecView(std::u16string_view AText) {
  // ExecFrom clears the registers of the last input before anything reads them.
  // An empty view may have no storage; the object still has an input then.
  static constexpr char16_t kEmpty[1] = {0};
  fInput = AText.data() != nullptr ? AText.data() : kEmpty;
  fInputSize = AText.size();
  return ExecFrom(1);
}

bool TRegExpr::ExecPos(int32_t AOffset) {
  return ExecFrom(AOffset);
}

// The search by the DFA that has taken the object's searches: 1 or 0 as
// it found a match, -1 when the DFA gave up on it (the matcher makes it
// then).
inline int TRegExpr::SearchByDfa(MatcherData& data, int32_t start) {
  const int found = data.SearchDirect(*this, start);
  if (found >= 0) data.stackBytes = data.stack.CapacityBytes();
  return found;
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
  MatcherData& data = fMatcherData.Get();
  const int32_t length = data.inputLength;
  // The common case of a loop over many matches, told in a few tests: the
  // DFA takes the searches of the program, nothing changed since the last
  // one, and no must-have literal is to be checked.
  if (data.route == MatcherData::Route::kDfa && !fSettingsChanged && data.OptionsHeld() &&
      fModifiers == fProgModifiers && regmust == kNoPos && length != kNoPos) {
    data.StartSearch();
    data.inputLength = length;
    ClearRegisters();
    if (offset - 1 > length) return false;
    fInputStart = 0;
    fInputEnd = length;
    LoopStackIdx = 0;
    const int found = SearchByDfa(data, offset - 1);
    if (found >= 0) return found != 0;
    // The DFA gave up on this search: the matcher makes it, without asking
    // the DFA again.
    const SearchHints hints{0, offset - 1, offset - 1, true};
    return SearchByMatcher(offset - 1, hints);
  }
  return ExecFrom(offset, true);
}

namespace {

// Whether the must-have literal occurs in the input at or after `from`.
// `first` receives the first position at or after `from` that holds the
// literal's first unit (length when none). The notes of the pass that
// measured the input tell where the literal occurs, when they were taken
// for it.
bool ContainsMustHave(const char16_t* input, int32_t from, int32_t length, const char16_t* must,
                      int32_t mustLength, const LiteralNotes& notes, int32_t& first) {
  const char16_t* end = input + length;
  if (notes.Text() == input && notes.Complete() && notes.Hold(input, end, must, must, mustLength)) {
    const char16_t* at = notes.Find(input + from, [&](const char16_t* f, const char16_t* to) {
      return FindLiteral(f, to, must, mustLength);
    });
    first = static_cast<int32_t>(FindUnit(input + from, at, must[0]) - input);
    return at != end;
  }
  const char16_t* p = FindUnit(input + from, end, must[0]);
  first = static_cast<int32_t>(p - input);
  for (; p != end; p = FindUnit(p + 1, end, must[0])) {
    if (end - p >= mustLength && ComparePrefix(p, must, mustLength) == 0) return true;
  }
  return false;
}

// Texts up to this many units are measured and searched for the literal
// in two passes (MeasureText).
constexpr std::ptrdiff_t kShortText = 128;

// A rest of the text up to this many units is searched for the plan's
// literal before a matcher is set up (SearchRoute).
constexpr int32_t kShortRest = 256;

// The end of the text in [input, limit): its first U+0000, or limit. Given
// a literal `must`, `mustAt` receives its first occurrence before the end
// (nullptr when none): one pass over a long text for both; a short one is
// looked at twice, which costs less than the single pass's set-up.
const char16_t* MeasureText(const char16_t* input, const char16_t* limit, const char16_t* must,
                            int32_t mustLength, const char16_t*& mustAt) {
  mustAt = nullptr;
  if (must == nullptr) return FindZero(input, limit);
  if (limit - input > kShortText) return FindZeroNoting(input, limit, must, mustLength, mustAt);
  const char16_t* const end = FindZero(input, limit);
  const char16_t* const at = FindLiteralInShort(input, end, must, mustLength);
  if (at != end) mustAt = at;
  return end;
}

// MeasureText for the text at `source` that [copy, limit) is to hold: the
// same pass copies at least the units before the end.
const char16_t* CopyMeasuring(const char16_t* source, char16_t* copy, const char16_t* limit,
                              const char16_t* must, int32_t mustLength, const char16_t*& mustAt) {
  mustAt = nullptr;
  const char16_t* const sourceLimit = source + (limit - copy);
  auto copied = [&](const char16_t* p) { return copy + (p - source); };
  if (must != nullptr && limit - copy > kShortText) {
    const char16_t* const end = FindZeroNoting(source, sourceLimit, must, mustLength, mustAt, copy);
    if (mustAt != nullptr) mustAt = copied(mustAt);
    return copied(end);
  }
  // A short text's copy is still in the cache for the literal's scan.
  const char16_t* const end =
      copied(limit - copy > kShortText ? CopyToZero(source, sourceLimit, copy)
                                       : CopyToZeroInShort(source, sourceLimit, copy));
  if (must == nullptr) return end;
  const char16_t* const at = FindLiteralInShort(copy, end, must, mustLength);
  if (at != end) mustAt = at;
  return end;
}

// At most one occurrence per this many units is noted: the search misses
// the cache at each, which costs about as much as reading this much text.
constexpr size_t kNoteDensity = 512;

// The literal that pass notes, or nullptr: the must-have literal (the
// checks below rely on it), else the literal every match begins with (in
// either case), else the literal every match holds that the search looks
// for first, else the one the only alternative begins with. Without one,
// the pass notes the plan's few literal prefixes when it has them.
// `scratch` holds a literal that the plan does not.
const LiteralScan* NotedLiteral(const StartPlan& plan, LiteralScan& scratch,
                                const std::vector<char16_t>& program, int32_t must, int32_t mustLength,
                                char16_t first, int32_t firstLength) {
  auto assign = [&](int32_t at, int32_t length) {
    scratch.Assign(std::u16string(program.data() + at, static_cast<size_t>(length)));
    return &scratch;
  };
  if (must != kNoPos) return assign(must, mustLength);
  if (plan.kind == StartPlan::Kind::kLiteral || plan.kind == StartPlan::Kind::kLiteralCI)
    return &plan.literalScan;
  if (plan.inner.literal >= 0) return assign(plan.inner.literal, plan.inner.length);
  if (first != 0) return assign(1 + 2 * kNodeHead, firstLength);
  return nullptr;
}

}  // namespace

// The length of the input (up to its first U+0000), measured for a search
// from AOffset, as ExecFrom needs it; out of line, so that the searches
// over an input already measured (ExecNext) carry none of it. Makes Exec's
// copy (ACopyFrom) in the same pass. `fused`: the pass also looked for a
// literal that every match holds (the must-have literal, else the one the
// only alternative begins with), and `mustAt` is its first occurrence
// (nullptr when none).
int32_t TRegExpr::MeasureInput(int32_t AOffset, const char16_t* ACopyFrom, const char16_t*& mustAt,
                               bool& fused) {
  MatcherData& data = fMatcherData.Get();
  const char16_t* const input = fInput;
  const char16_t* const limit = input + fInputSize;
  const char16_t* const must = regmust != kNoPos ? programm.data() + regmust
                               : regstart != 0   ? programm.data() + 1 + 2 * kNodeHead
                                                 : nullptr;
  const int32_t mustLength = regmust == kNoPos ? regstartlen : regmlen;
  // Exec's copy: made by this pass, into the object's buffer (fInput).
  char16_t* const copy = ACopyFrom != nullptr ? data.input.Data() : nullptr;
  data.notes.Clear();
  fused = AOffset == 1 && must != nullptr;
  mustAt = nullptr;
  const char16_t* end = nullptr;
  if (AOffset == 1 && fInputSize >= data.options.noteFrom) {
    // A large input: the pass notes every occurrence of a literal that
    // every match holds, and the searches over this input take them from
    // the notes.
    data.Prepare(*this);
    const StartPlan& plan = data.plan->startPlan;
    const LiteralScan* noted =
        NotedLiteral(plan, data.notedLiteral, programm, regmust, regmlen, regstart, regstartlen);
    const PrefixSet* notedPrefixes =
        noted == nullptr && plan.kind == StartPlan::Kind::kPrefixes && plan.prefixes.Paired() ? &plan.prefixes
                                                                                              : nullptr;
    if (noted != nullptr || notedPrefixes != nullptr) {
      fused = true;
      const size_t cap = fInputSize / kNoteDensity + 64;
      end = noted != nullptr ? data.notes.FindZero(input, limit, *noted, cap, {ACopyFrom, copy})
                             : data.notes.FindZero(input, limit, *notedPrefixes, cap, {ACopyFrom, copy});
      mustAt = data.notes.First();
    }
  }
  if (end == nullptr) {
    const char16_t* const literal = fused ? must : nullptr;
    end = copy != nullptr ? CopyMeasuring(ACopyFrom, copy, limit, literal, mustLength, mustAt)
                          : MeasureText(input, limit, literal, mustLength, mustAt);
  }
  const auto length = static_cast<int32_t>(end - input);
  if (copy != nullptr) {
    // The pass copied the text up to its end; what follows a U+0000 inside
    // it is copied too (InputString and the substitutions stop there, but
    // the object holds the whole text), and the terminator after it.
    const auto rest = static_cast<size_t>(fInputSize) - static_cast<size_t>(length);
    if (rest != 0) std::memcpy(copy + length, ACopyFrom + length, rest * sizeof(char16_t));
    copy[fInputSize] = 0;
  }
  return length;
}

bool TRegExpr::ExecFrom(int32_t AOffset, bool ASameInput, const char16_t* ACopyFrom) {
  MatcherData& data = fMatcherData.Get();
  const int32_t knownLength = ASameInput ? data.inputLength : kNoPos;
  data.StartSearch();
  // Exec (ACopyFrom) has cleared the registers and compiled the program.
  // A program compiled for the current modifiers, the common case, is
  // recognised here without a call.
  if (ACopyFrom == nullptr) {
    ClearRegisters();
    if (!ProgramReady() && !EnsureProgram()) return false;
    if (fInput == nullptr) RaiseError(kErrNoInput);
  }
  // The text ends at its first U+0000 or at its size: the last search's
  // length for the input it measured (ExecNext), else this pass's.
  bool fused = false;
  const char16_t* mustAt = nullptr;
  int32_t length = knownLength;
  if (length != kNoPos) {
  } else if (AOffset == 1 && fInputSize <= static_cast<size_t>(kShortText)) {
    // A line: measured (and copied, fInput being the copy) in a few blocks
    // here, the literal looked for while the text is in the cache.
    data.notes.Clear();
    const char16_t* end = nullptr;
    if (ACopyFrom != nullptr) {
      char16_t* const copy = data.input.Data();
      end = copy + (CopyToZeroInShort(ACopyFrom, ACopyFrom + fInputSize, copy) - ACopyFrom);
      copy[fInputSize] = 0;
    } else {
      end = FindZero(fInput, fInput + fInputSize);
    }
    length = static_cast<int32_t>(end - fInput);
    if (regmust != kNoPos || regstart != 0) {
      fused = true;
      const char16_t* const at =
          regmust != kNoPos
              ? FindLiteralInShort(fInput, end, programm.data() + regmust, regmlen)
              : FindLiteralInShort(fInput, end, programm.data() + 1 + 2 * kNodeHead, regstartlen);
      if (at != end) mustAt = at;
    }
  } else {
    length = MeasureInput(AOffset, ACopyFrom, mustAt, fused);
  }
  data.inputLength = length;
  if (AOffset < 1) RaiseError(kErrBadOffset);
  if (AOffset - 1 > length) return false;  // the empty rest at length + 1 is searched
  const int32_t start = AOffset - 1;
  const char16_t* const input = fInput;

  // What the must-have scan learns: no `unit` in [start, unitFrom).
  SearchHints hints{0, start, start, false};
  if (fused && mustAt == nullptr) return false;  // no match can hold the literal
  if (regmust != kNoPos) {
    hints.unit = programm[regmust];
    if (fused) {  // the first unit is at mustAt, if not before
      hints.unitFrom =
          static_cast<int32_t>((regmlen == 1 ? mustAt : FindUnit(input + start, mustAt, hints.unit)) - input);
    } else if (!ContainsMustHave(input, start, length, programm.data() + regmust, regmlen, data.notes,
                                 hints.unitFrom)) {
      return false;
    }
  }

  fInputStart = 0;
  fInputEnd = length;
  LoopStackIdx = 0;
  // The route: the planner's (data.routes), with what the object's last
  // searches made of it (data.route), while the program, the settings and
  // the options stay as they were when the matcher last set up.
  if (fSettingsChanged || !data.OptionsHeld()) {
    data.route = MatcherData::Route::kMatcher;  // the matcher's set-up reads them
  } else if (data.route == MatcherData::Route::kDfa) {
    const int found = SearchByDfa(data, start);
    if (found >= 0) return found != 0;
    hints.skipDfa = true;
  } else if (data.routes.lead != LeadCheck::kNone && length - start <= kShortRest) {
    // Over a long rest the matcher's set-up is small beside the scan, and
    // finding the literal here would add a call per match.
    hints.leadFrom = FindLeadInShort(data, start, length);
    if (hints.leadFrom == kNoPos) return false;  // every match begins with, or holds, one
  }
  return SearchByMatcher(start, hints);
}

int32_t TRegExpr::FindLeadInShort(const MatcherData& data, int32_t start, int32_t end) const {
  const RoutePlan& routes = data.routes;
  const char16_t* const from = fInput + start;
  const char16_t* const to = fInput + end;
  const char16_t* at = to;
  switch (routes.lead) {
    case LeadCheck::kLiteral:
      at = FindLiteralInShort(from, to, routes.leadUnits, routes.leadLength);
      break;
    case LeadCheck::kEitherCase:
      at = FindEitherCaseInShort(
          from, to, routes.leadUnits, routes.leadOthers, routes.leadLength,
          [&](const char16_t* f, const char16_t* t) { return data.plan->startPlan.literalScan.Find(f, t); });
      break;
    case LeadCheck::kPrefixes: {
      const SearchPlan& plan = *data.plan;
      if (plan.prefixUnits.empty()) return data.FindLead(fInput, start, end);
      at = FindPrefixesInShort(
          from, to, plan.prefixUnits.data(), plan.prefixOthers.data(), plan.prefixUnits.size(),
          [&](const char16_t* f, const char16_t* t) { return plan.startPlan.prefixes.Find(f, t); });
      break;
    }
    case LeadCheck::kNone:
      return data.FindLead(fInput, start, end);
  }
  return at != to ? static_cast<int32_t>(at - fInput) : kNoPos;
}

}  // namespace regexpr
