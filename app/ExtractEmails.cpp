#include "ExtractEmails.h"

#include <memory>

#include "RegExpr.h"

std::u16string ExtractEmails(std::u16string_view AText) {
  std::u16string result;
  // The object is released on every way out, also when it raises.
  auto expression = std::make_unique<regexpr::TRegExpr>();
  expression->SetExpression(EmailPattern);
  // The text is searched where it is, and each address is appended
  // straight from it: no copy of the input, no string per match.
  if (expression->ExecView(AText)) {
    // Room for a share of the rest at once, instead of many small steps.
    result.reserve((AText.size() - static_cast<size_t>(expression->MatchStart(0) - 1)) / 16 + 64);
    do {
      const auto start = static_cast<size_t>(expression->MatchStart(0) - 1);
      const auto length = static_cast<size_t>(expression->MatchLength(0));
      result.append(AText.data() + start, length);
      result.append(u"\r\n", 2);
    } while (expression->ExecNext());
  }
  return result;
}

std::u16string ExtractEmails(const std::u16string& AText) {
  return ExtractEmails(std::u16string_view(AText));
}
