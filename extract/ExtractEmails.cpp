#include "ExtractEmails.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>

#include "RegExpr.h"

namespace extract {

bool IsAddressChar(char16_t AChar) {
  return (AChar >= u'a' && AChar <= u'z') || (AChar >= u'A' && AChar <= u'Z') ||
         (AChar >= u'0' && AChar <= u'9') || AChar == u'_' || AChar == u'-' || AChar == u'.' || AChar == u'@';
}

std::u16string ExtractEmails(std::u16string_view AText) {
  // The object is released on every way out, also when it raises.
  auto expression = std::make_unique<regexpr::TRegExpr>();
  expression->SetExpression(EmailPattern);
  // The text is searched where it is. The matches' places come first, then
  // the result in one allocation of its exact size: in a text dense with
  // addresses the result is about as large as the text, and growing it
  // step by step would copy it, and touch fresh memory, several times over.
  struct TSpan {
    int32_t Start, Length;
  };
  std::deque<TSpan> spans;
  std::size_t units = 0;
  for (bool found = expression->ExecView(AText); found; found = expression->ExecNext()) {
    spans.push_back({expression->MatchStart(0) - 1, expression->MatchLength(0)});
    units += static_cast<std::size_t>(spans.back().Length) + 2;
  }
  std::u16string result;
  result.reserve(units);
  for (const TSpan& span : spans) {
    result.append(AText.data() + span.Start, static_cast<std::size_t>(span.Length));
    result.append(u"\r\n", 2);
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

}  // namespace extract
