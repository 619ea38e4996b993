// Placeholder: the full compiler lands in the next commit.
#include "Program.h"
#include "RegExpr.h"

namespace regexpr {

bool TRegExpr::CompileProgram() {
  DiscardProgram();
  fProgModifiers = fModifiers;
  programm = {ProgramSignature, BRANCH, 6, 0, NOTHING, 3, 0, END, 0, 0};
  fExprIsCompiled = true;
  return true;
}

}  // namespace regexpr
