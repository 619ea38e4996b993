// Substitution templates, splitting and replacing, built on the search loop
// (Exec, then ExecNext until it finds nothing).
#include <algorithm>

#include "Matcher.h"
#include "RegExpr.h"

namespace regexpr {

namespace {

inline bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Group numbers saturate here: every number from 15 up names no group, so
// the digits of a long reference cannot wrap around to a real group.
constexpr int32_t kNoSuchGroup = 1000000;

}  // namespace

int32_t TRegExpr::ParseGroupRef(const std::u16string& ATemplate, size_t& ACursor) {
  const size_t end = ATemplate.size();
  size_t p = ACursor;
  const bool braced = p < end && ATemplate[p] == u'{';
  if (braced) ++p;
  int32_t number = 0;
  if (p < end && ATemplate[p] == u'&') {
    ++p;
  } else {
    for (; p < end && IsDigit(ATemplate[p]); ++p) {
      number = std::min(number * 10 + (ATemplate[p] - u'0'), kNoSuchGroup);
    }
  }
  if (braced) {
    if (p < end && ATemplate[p] == u'}') {
      ++p;
    } else {
      p = ACursor;  // "${" without its "}": the "$" stands for itself
    }
  }
  if (p == ACursor) return -1;
  ACursor = p;
  return number;
}

// The template is read twice: once to count the result's length, once to
// write it into a string allocated at that length.
std::u16string TRegExpr::Substitute(const std::u16string& ATemplate) {
  if (!EnsureProgram()) return {};
  if (fInput == nullptr) RaiseError(kErrNoInput);
  if (ATemplate.empty()) return {};
  SettleGroups();

  // Text of group n: empty for n >= 15, for a group that is not set, and
  // for an empty group.
  auto groupLength = [this](int32_t n) -> int32_t {
    if (n >= NSUBEXP || startp[n] == kNoPos || endp[n] == kNoPos) return 0;
    return std::max(endp[n] - startp[n], 0);
  };
  // Calls out(group) for a reference and out(-1 - unit) for a plain unit.
  auto walk = [&ATemplate](auto&& out) {
    const size_t end = ATemplate.size();
    for (size_t p = 0; p < end;) {
      char16_t c = ATemplate[p++];
      if (c == u'$') {
        const int32_t n = ParseGroupRef(ATemplate, p);
        if (n >= 0) {
          out(n, c);
          continue;
        }
      } else if (c == u'\\' && p < end) {
        c = ATemplate[p++];
      }
      out(-1, c);
    }
  };

  size_t length = 0;
  walk([&](int32_t n, char16_t) { length += n >= 0 ? static_cast<size_t>(groupLength(n)) : 1; });
  if (length == 0) return {};
  std::u16string result(length, u'\0');
  size_t at = 0;
  walk([&](int32_t n, char16_t c) {
    if (n < 0) {
      result[at++] = c;
      return;
    }
    const int32_t count = groupLength(n);
    if (count > 0) std::copy_n(fInput + startp[n], count, result.data() + at);
    at += static_cast<size_t>(count);
  });
  return result;
}

void TRegExpr::Split(const std::u16string& AInputStr, std::vector<std::u16string>& APieces) {
  int32_t pos = 1;
  if (Exec(AInputStr)) {
    do {
      APieces.push_back(
          AInputStr.substr(static_cast<size_t>(pos - 1), static_cast<size_t>(MatchStart(0) - pos)));
      pos = MatchStart(0) + MatchLength(0);
    } while (ExecNext());
  }
  APieces.push_back(AInputStr.substr(static_cast<size_t>(pos - 1)));
}

std::u16string TRegExpr::Replace(const std::u16string& AInputStr, const std::u16string& AReplaceStr,
                                 bool AUseSubstitution) {
  std::u16string result;
  int32_t pos = 1;
  if (Exec(AInputStr)) {
    do {
      result.append(AInputStr, static_cast<size_t>(pos - 1), static_cast<size_t>(MatchStart(0) - pos));
      result += AUseSubstitution ? Substitute(AReplaceStr) : AReplaceStr;
      pos = MatchStart(0) + MatchLength(0);
    } while (ExecNext());
  }
  result.append(AInputStr, static_cast<size_t>(pos - 1));
  return result;
}

// Replaces every match by what AReplaceFunc returns for it. The function is
// called once per match, in order, while the object holds that match.
//
// The function may use the object freely, also to run other searches on it
// (Exec, ExecPos, ExecNext, or a new InputString). Such a search cannot
// derail the replacement: the text kept after the match and the place where
// the next search starts are taken from the match handed to the function,
// and when the function has searched or changed the registers, the object
// gets back AInputStr as its input and that match's registers before the
// next search. Settings that the function changes (the expression, the
// modifiers, ...) do apply to the searches that follow.
std::u16string TRegExpr::ReplaceEx(const std::u16string& AInputStr,
                                   const TRegExprReplaceFunction& AReplaceFunc) {
  std::u16string result;
  int32_t pos = 1;
  if (Exec(AInputStr)) {
    do {
      const int32_t matchStart = MatchStart(0);
      const int32_t matchEnd = matchStart + MatchLength(0);
      result.append(AInputStr, static_cast<size_t>(pos - 1), static_cast<size_t>(matchStart - pos));

      // The function may read the groups or search: they are filled first.
      SettleGroups();
      int32_t savedStart[NSUBEXP], savedEnd[NSUBEXP];
      std::copy(std::begin(startp), std::end(startp), savedStart);
      std::copy(std::begin(endp), std::end(endp), savedEnd);
      const uint64_t searches = fMatcherData.Get().searchCount;

      result += AReplaceFunc(*this);

      const bool searched = fMatcherData.Get().searchCount != searches ||
                            !std::equal(std::begin(startp), std::end(startp), savedStart) ||
                            !std::equal(std::begin(endp), std::end(endp), savedEnd);
      if (searched) {
        // The object's own copy only: a buffer the function passed to
        // ExecView may be gone once it returns.
        const bool sameInput = fInput == fMatcherData.Get().input.Data() && fInputSize == AInputStr.size() &&
                               std::equal(AInputStr.begin(), AInputStr.end(), fInput);
        if (!sameInput) SetInputString(AInputStr);
        std::copy(savedStart, savedStart + NSUBEXP, startp);
        std::copy(savedEnd, savedEnd + NSUBEXP, endp);
        fMatcherData.Get().inputLength = kNoPos;  // measured on another input, maybe
      }
      pos = matchEnd;
    } while (ExecNext());
  }
  result.append(AInputStr, static_cast<size_t>(pos - 1));
  return result;
}

}  // namespace regexpr
