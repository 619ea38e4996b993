// Placeholder until the matcher lands.
#include "RegExpr.h"

namespace regexpr {

bool TRegExpr::Exec(const std::u16string& AInputString) {
  SetInputString(AInputString);
  return false;
}
bool TRegExpr::ExecPos(int32_t) { return false; }
bool TRegExpr::ExecNext() { return false; }

}  // namespace regexpr
