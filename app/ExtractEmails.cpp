#include "ExtractEmails.h"

#include <algorithm>
#include <memory>

#include "RegExpr.h"

namespace {

// A character that can be part of an address: the union of the
// expression's classes, "@" and ".".
bool IsAddressChar(char16_t AChar) {
  return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') ||
         (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'-' || AChar == u'.' || AChar == u'@';
}

}  // namespace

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

void ExtractEmails(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                   std::size_t APieceUnits) {
  // The engine sees a text up to its first U+0000.
  AText = AText.substr(0, AText.find(u'\0'));
  APieceUnits = std::max<std::size_t>(APieceUnits, 1);
  auto expression = std::make_unique<regexpr::TRegExpr>();
  expression->SetExpression(EmailPattern);
  std::u16string piece;
  std::size_t start = 0;
  while (start < AText.size()) {
    std::size_t end = std::min(AText.size(), start + APieceUnits);
    if (end < AText.size()) {
      // Back to a character no address holds; forward when the whole piece
      // could be part of one.
      std::size_t cut = end;
      while (cut > start && IsAddressChar(AText[cut])) --cut;
      if (cut == start) {
        cut = end;
        while (cut < AText.size() && IsAddressChar(AText[cut])) ++cut;
      }
      end = cut;
    }
    piece.assign(AText.substr(start, end - start));
    if (expression->Exec(piece)) {
      do {
        const std::u16string_view view(piece);
        AOnMatch(view.substr(static_cast<std::size_t>(expression->MatchStart(0) - 1),
                             static_cast<std::size_t>(expression->MatchLength(0))));
      } while (expression->ExecNext());
    }
    start = end;
  }
}
