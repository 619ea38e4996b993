// The public execution operations and the search: argument checks, the
// must-have literal, and the choice of start positions. The node program
// itself is run by Matcher::MatchPrim (MatchPrim.cpp).
#include "Matcher.h"

#include <functional>

#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

// --- Working data ---

TRegExpr::MatcherDataOwner::~MatcherDataOwner() {
  delete fData;
}

TRegExpr::MatcherData& TRegExpr::MatcherDataOwner::Get() {
  if (fData == nullptr) fData = new MatcherData();
  return *fData;
}

void TRegExpr::MatcherData::Prepare(const TRegExpr& re) {
  // The program is small: comparing it is cheaper than any bookkeeping in
  // the code that compiles and discards programs, and it cannot go stale.
  if (tables.program != re.programm) {
    tables.Build(re.programm);
    passStart.assign(static_cast<size_t>(tables.loopCount), kNoPos);
  }
  // Word and space characters can change without a recompilation.
  if (wordSource != re.fWordChars) {
    wordSource = re.fWordChars;
    word.Assign(wordSource.data(), wordSource.size());
  }
  if (spaceSource != re.fSpaceChars) {
    spaceSource = re.fSpaceChars;
    space.Assign(spaceSource.data(), spaceSource.size());
  }
  if (separatorSource != re.fLineSeparators) {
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
  SetInputString(AInputString);
  return ExecFrom(1);
}

bool TRegExpr::ExecPos(int32_t AOffset) {
  return ExecFrom(AOffset);
}

bool TRegExpr::ExecNext() {
  if (startp[0] == kNoPos || endp[0] == kNoPos) RaiseError(1007);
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
bool ContainsMustHave(const char16_t* input, int32_t from, const char16_t* must, int32_t length) {
  const char16_t* p = input + from;
  while ((p = ScanChar(p, must[0])) != nullptr) {
    if (ComparePrefix(p, must, length) == 0) return true;
    ++p;
  }
  return false;
}

}  // namespace

bool TRegExpr::ExecFrom(int32_t AOffset, bool ASameInput) {
  MatcherData& data = fMatcherData.Get();
  ++data.searchCount;
  ClearRegisters();
  const int32_t knownLength = ASameInput ? data.inputLength : kNoPos;
  data.inputLength = kNoPos;
  if (!EnsureProgram()) return false;
  if (fInputString.empty()) RaiseError(1005);
  const char16_t* input = fInputString.data();
  const int32_t length = knownLength != kNoPos ? knownLength : BufferLength(input);
  data.inputLength = length;
  if (AOffset < 1) RaiseError(1006);
  if (AOffset - 1 > length) return false;  // the empty rest at length + 1 is searched
  const int32_t start = AOffset - 1;

  if (regmust != kNoPos && !ContainsMustHave(input, start, programm.data() + regmust, regmlen)) {
    return false;
  }

  fInputStart = 0;
  fInputEnd = length;
  LoopStackIdx = 0;
  Matcher matcher(*this);

  // One attempt: the program from its first node at position p.
  auto attempt = [&](int32_t p) {
    reginput = p;
    if (!matcher.MatchPrim(1)) return false;
    startp[0] = p;
    endp[0] = reginput;
    return true;
  };
  // A failed attempt puts back every register it set, so the registers are
  // all none again before the next one.
  bool found = false;
  if (reganch != 0) {
    found = attempt(start);  // only the start of the input can match
  } else if (regstart != 0) {
    for (const char16_t* p = ScanChar(input + start, regstart); p != nullptr && !found;
         p = ScanChar(p + 1, regstart)) {
      found = attempt(static_cast<int32_t>(p - input));
    }
  } else {
    for (int32_t p = start; p <= length && !found; ++p) found = attempt(p);
  }
  data.stack.Trim();
  return found;
}

}  // namespace regexpr
