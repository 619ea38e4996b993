// Placeholder until substitution lands.
#include "RegExpr.h"

namespace regexpr {

std::u16string TRegExpr::Substitute(const std::u16string&) { return {}; }
void TRegExpr::Split(const std::u16string& AInputStr, std::vector<std::u16string>& APieces) {
  APieces.push_back(AInputStr);
}
std::u16string TRegExpr::Replace(const std::u16string& AInputStr, const std::u16string&, bool) {
  return AInputStr;
}
std::u16string TRegExpr::ReplaceEx(const std::u16string& AInputStr, const TRegExprReplaceFunction&) {
  return AInputStr;
}

}  // namespace regexpr
