// The object's default case inversion, the engine's own (CaseTable.h). In
// a file of its own: the planner and the matcher compare an object's
// inversion with it, and call nothing in the object's file.
#include "CaseTable.h"
#include "RegExpr.h"

namespace regexpr {

char16_t TRegExpr::InvertCaseFunction(char16_t Ch) {
  return EngineInvertCase(Ch);
}

}  // namespace regexpr
