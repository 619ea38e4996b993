#include "ExtractEmails.h"

#include <algorithm>
#include <memory>

#include "RegExpr.h"

bool IsAddressChar(char16_t AChar) {
  return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') ||
         (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'-' || AChar == u'.' || AChar == u'@';
}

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
    // The piece is searched where it lies; the object keeps no copy of it.
    const std::u16string_view piece = AText.substr(start, end - start);
    if (fExpression->ExecView(piece)) {
      do {
        AOnMatch(piece.substr(static_cast<std::size_t>(fExpression->MatchStart(0) - 1),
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

std::u16string ExtractEmails(const std::u16string& AText) {
  return ExtractEmails(std::u16string_view(AText));
}
