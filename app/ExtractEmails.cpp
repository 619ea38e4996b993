#include "ExtractEmails.h"

#include <memory>

#include "RegExpr.h"

std::u16string ExtractEmails(const std::u16string& AText) {
  std::u16string result;
  // The object is released on every way out, also when it raises.
  auto expression = std::make_unique<regexpr::TRegExpr>();
  expression->SetExpression(EmailPattern);
  if (expression->Exec(AText)) {
    do {
      result += expression->MatchText(0);
      result += u"\r\n";
    } while (expression->ExecNext());
  }
  return result;
}
