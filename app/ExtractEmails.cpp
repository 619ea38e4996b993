#include "ExtractEmails.h"

#include <algorithm>
#include <memory>

#include "RegExpr.h"

bool IsAddressChar(char16_t AChar) {
  return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') ||
         (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'-' || AChar == u'.' || AChar == u'@';
}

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

TEmailScanner::TEmailScanner() : fExpression(std::make_unique<regexpr::TRegExpr>()) {
  fExpression->SetExpression(EmailPattern);
}

TEmailScanner::~TEmailScanner() = default;

void TEmailScanner::Scan(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                         std::size_t APieceUnits) {
  APieceUnits = std::max<std::size_t>(APieceUnits, 1);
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
    fPiece.assign(AText.substr(start, end - start));
    if (fExpression->Exec(fPiece)) {
      do {
        const std::u16string_view view(fPiece);
        AOnMatch(view.substr(static_cast<std::size_t>(fExpression->MatchStart(0) - 1),
                             static_cast<std::size_t>(fExpression->MatchLength(0))));
      } while (fExpression->ExecNext());
    }
    start = end;
  }
}

void ExtractEmails(std::u16string_view AText, const std::function<void(std::u16string_view)>& AOnMatch,
                   std::size_t APieceUnits) {
  // The engine sees a text up to its first U+0000.
  TEmailScanner scanner;
  scanner.Scan(AText.substr(0, AText.find(u'\0')), AOnMatch, APieceUnits);
}
